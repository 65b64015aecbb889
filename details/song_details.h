#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ipod/artwork_db.h"
#include "ipod/song_rows.h"
#include "mp4/mp4_reader.h"
#include "mpeg/stream_info.h"
#include "tags/embedded_picture.h"
#include "tags/song_tag.h"

namespace tavrin {

// The texts of the Get Info dialog's value fields, UTF-8.
struct SongDetails {
    std::string Artist;
    std::string Title;
    std::string Album;
    std::string Genre;
    std::string Track;
    std::string Year;
    std::string Length;
    std::string Comment;
    std::string Bitrate;
    std::string Copyrighted;
    // The picture the file carries (its front cover where it has several).
    std::optional<EmbeddedPicture> Picture{};

    bool operator==(const SongDetails&) const = default;
};

// Whole minutes, ":", two-digit seconds; minutes go past 59 ("62:05").
std::string LengthText(std::int32_t seconds);
// "128 kbps/sec, CBR" or "123 kbps/sec, VBR".
std::string BitrateText(std::int32_t kbps, bool vbr);
std::string YesNoText(bool yes);

// The tag's texts unchanged and the stream's facts as text.
SongDetails DetailsOf(const SongTag& tag, const StreamInfo& info);

// An AAC or Apple Lossless song: its length rounded to the nearest second, the
// codec where an MP3 shows CBR or VBR ("256 kbps/sec, AAC"), and "Yes" for
// copyrighted when the file carries a copyright notice, MP4 having no
// copyright bit.
SongDetails Mp4DetailsOf(const SongTag& tag, const Mp4Stream& stream);

// Reads the file afresh, as an MP4 file where it is one, with its picture. A file that cannot be
// read (missing, not a regular file, no tag, no MPEG frame) gives what fresh, empty records show:
// empty texts, "0:00", "0 kbps/sec, CBR" and "No".
SongDetails ReadSongDetails(const std::string& path);

// The picture the iPod keeps for a song its database lists, as a JPEG; none
// where it keeps none.
std::optional<EmbeddedPicture> IpodPicture(const IpodArtwork& artwork, const IpodStats& stats);

}  // namespace tavrin
