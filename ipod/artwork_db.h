#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/byte_source.h"
#include "base/result.h"
#include "ipod/errors.h"
#include "picture/image.h"

// The album art iTunes put on the iPod: iPod_Control/Artwork/ArtworkDB names
// each picture's thumbnails, whose pixels lie in the F<format>_<n>.ithmb files
// beside it. The iPod's "Photo Database" has the same form.
namespace tavrin {

// How a thumbnail's pixels are stored.
enum class ThumbPixels {
    Rgb565Le,  // 16-bit red 5, green 6, blue 5, least significant byte first
    Rgb565Be,
    Rgb555Le,  // 16-bit with the top bit unused
    // 16-bit as Rgb555Le, the pixels in the order of a square cut into
    // quarters, each quarter cut again (the iPod touch's covers)
    Rgb555LeQuartered,
    // U Y V Y for two pixels, the even rows first and then the odd ones
    Uyvy,
    I420,  // a plane of Y, then one of U and one of V at half the size each way
};

// A thumbnail format: the size of the stored picture, which the image lies
// inside with its padding, and its pixels.
struct ThumbFormat {
    std::uint32_t Id = 0;
    int Width = 0, Height = 0;
    ThumbPixels Pixels = ThumbPixels::Rgb565Le;
};

// The formats iPods use (libgpod's table of devices); nullopt for any other.
std::optional<ThumbFormat> ThumbFormatOf(std::uint32_t formatId);

// One thumbnail of a picture, as its record (mhni) says.
struct ArtworkThumb {
    std::uint32_t FormatId = 0;
    // Its .ithmb file below the artwork folder, folders separated by '/':
    // "F1028_1.ithmb" (the Photo Database's are in "Thumbs/").
    std::string File;
    std::uint32_t Offset = 0, Size = 0;
    // The image inside the stored picture: the blank before it (a negative
    // padding: what was cut off it), and its size with that padding.
    int Width = 0, Height = 0, HorizontalPadding = 0, VerticalPadding = 0;
};

// One picture (an mhii record): its id, which a song of the iTunesDB names as
// DbTrack::ArtworkId, the song's own id (DbTrack::DbId) that older databases
// link through instead, and its thumbnails of a known format.
struct ArtworkItem {
    std::uint32_t Id = 0;
    std::uint64_t SongDbId = 0;
    std::vector<ArtworkThumb> Thumbs;
};

// A thumbnail file of the file list (mhif): its format, and the bytes of each
// thumbnail in it.
struct ArtworkFile {
    std::uint32_t FormatId = 0;
    std::uint32_t ThumbSize = 0;
};

// What the artwork database holds.
class ArtworkIndex {
  public:
    ArtworkIndex() = default;
    ArtworkIndex(std::vector<ArtworkItem> items, std::vector<ArtworkFile> files);

    const std::vector<ArtworkItem>& Items() const { return items_; }
    const std::vector<ArtworkFile>& Files() const { return files_; }

    // The pictures that may be a song's, the likelier first: the one its
    // artwork id names, then the one that names its database id (databases
    // before the artwork id, and songs whose id names nothing). Zero ids match
    // nothing; the first picture of an id counts.
    std::vector<const ArtworkItem*> Candidates(std::uint32_t artworkId, std::uint64_t dbId) const;

  private:
    std::vector<ArtworkItem> items_;
    std::vector<ArtworkFile> files_;
    std::unordered_map<std::uint32_t, std::size_t> byId_;
    std::unordered_map<std::uint64_t, std::size_t> byDbId_;
};

// Reads an ArtworkDB (or Photo Database): the pictures of its image list with
// their thumbnails, and its file list. The file is outside input: a picture
// record whose lengths leave its list ends the list there, a thumbnail record
// that does not fit its picture's, or of a format no iPod uses, is left out;
// the rest is kept. Errors: DatabaseNotRecognised when the first record is not
// a little-endian "mhfd"; DatabaseDamaged when its header is cut off.
Result<ArtworkIndex> ReadArtworkDb(ByteSource& source);

// The image of one thumbnail, read from its .ithmb file: only the bytes of the
// stored picture, and only when the file holds them all; the padding cut off.
// nullopt for an unknown format, a size too small for its format, or a
// thumbnail that lies past the end of the file.
std::optional<Image> DecodeThumb(ByteSource& ithmb, const ArtworkThumb& thumb);

// Reads root/iPod_Control/Artwork/ArtworkDB, each part of the path found
// ignoring case as FAT keeps any case. An iPod without one has no pictures: an
// empty index. Errors as ReadArtworkDb's, with the file as subject;
// DatabaseUnreadable when it is there but cannot be opened.
Result<ArtworkIndex> ReadIpodArtworkIndex(const std::string& root);

// A song's picture on the iPod at root: the largest of its thumbnails that
// reads whole (a damaged one gives way to the next), its .ithmb found ignoring
// case. nullopt where the song has none.
std::optional<Image> IpodArtworkOf(const std::string& root, const ArtworkIndex& index,
                                   std::uint32_t artworkId, std::uint64_t dbId);

// The artwork of one iPod, its database read when the first picture is asked
// for (a load that shows no picture never reads it), then kept. Safe to ask
// from several threads at once.
class IpodArtwork {
  public:
    explicit IpodArtwork(std::string root) : root_(std::move(root)) {}

    // As IpodArtworkOf; nullopt too where the artwork database is unreadable.
    std::optional<Image> Of(std::uint32_t artworkId, std::uint64_t dbId) const;

    // The index, read now if not yet: empty where there is none; the error
    // where it could not be read.
    const Result<ArtworkIndex>& Index() const;

  private:
    std::string root_;
    mutable std::once_flag read_;
    mutable std::optional<Result<ArtworkIndex>> index_;
};

}  // namespace tavrin
