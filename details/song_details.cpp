#include "details/song_details.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "base/byte_source.h"
#include "ipod/song_file.h"
#include "picture/jpeg.h"

namespace tavrin {

std::string LengthText(std::int32_t seconds) {
    // Widened first: the most negative value has no positive twin in 32 bits.
    const std::int64_t s = seconds;
    // Division and remainder both truncate toward zero: 3725 gives 62 and 5, so "62:05", while a
    // negative remainder puts its sign after the colon.
    const std::int64_t rest = std::llabs(s % 60);
    std::string text = std::to_string(s / 60) + ":";
    if (s % 60 < 0) text += "-";
    if (rest < 10) text += "0";
    return text + std::to_string(rest);
}

std::string BitrateText(std::int32_t kbps, bool vbr) {
    return std::to_string(kbps) + " kbps/sec, " + (vbr ? "VBR" : "CBR");
}

std::string YesNoText(bool yes) {
    return yes ? "Yes" : "No";
}

SongDetails DetailsOf(const SongTag& tag, const StreamInfo& info) {
    return SongDetails{
        .Artist = tag.Artist,
        .Title = tag.Title,
        .Album = tag.Album,
        .Genre = tag.Genre,
        .Track = tag.Track,
        .Year = tag.Year,
        .Length = LengthText(info.Duration),
        .Comment = tag.Comment,
        .Bitrate = BitrateText(info.Bitrate, info.Vbr),
        .Copyrighted = YesNoText(info.Copyrighted),
    };
}

SongDetails Mp4DetailsOf(const SongTag& tag, const Mp4Stream& stream) {
    StreamInfo info;
    // Adding 500 before dividing rounds half up (2499 ms gives 2, 2500 ms gives 3), and the cap
    // keeps the narrowing cast from wrapping.
    info.Duration = static_cast<std::int32_t>(
        std::min<std::int64_t>((stream.DurationMs + 500) / 1000, INT32_MAX));
    // DetailsOf fills every field, so only the two texts that differ for MP4 are overwritten
    // below.
    SongDetails details = DetailsOf(tag, info);
    details.Bitrate = std::to_string(stream.Bitrate) + " kbps/sec, " +
                      (stream.Codec.empty() ? std::string("MP4") : stream.Codec);
    details.Copyrighted = YesNoText(!tag.Copyright.empty());
    return details;
}

SongDetails ReadSongDetails(const std::string& path) {
    // Only a regular file: opening a named pipe would wait for a writer.
    std::optional<FileReader> file = FileReader::OpenRegular(path);
    if (!file) return DetailsOf(SongTag{}, StreamInfo{});
    // What was found does not matter here: what was not shows as empty records do.
    const SongFile song = ReadSongFile(*file);
    SongDetails details = song.format == SongFormat::Mp4 ? Mp4DetailsOf(song.tag, song.mp4)
                                                         : DetailsOf(song.tag, song.stream);
    EmbeddedPicture picture;
    // A picture that cannot be read leaves Picture empty and never fails the other details.
    if (song.format == SongFormat::Mp4 ? ReadMp4Picture(*file, picture)
                                       : ReadId3Picture(*file, picture))
        details.Picture = std::move(picture);
    return details;
}

std::optional<EmbeddedPicture> IpodPicture(const IpodArtwork& artwork, const IpodStats& stats) {
    // Each missing step gives none: unknown stats, no image for the two ids, or an encoding that
    // produced no bytes.
    if (!stats.Known) return std::nullopt;
    std::optional<Image> image = artwork.Of(stats.ArtworkId, stats.DbId);
    if (!image) return std::nullopt;
    std::vector<std::uint8_t> jpeg = EncodeJpeg(*image);
    if (jpeg.empty()) return std::nullopt;
    return EmbeddedPicture{"image/jpeg", std::move(jpeg), image->Width, image->Height};
}

}  // namespace tavrin
