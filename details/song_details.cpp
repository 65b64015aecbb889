#include "details/song_details.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "base/byte_source.h"
#include "mp4/mp4_reader.h"
#include "mpeg/song_facts.h"

namespace tavrin {

std::string LengthText(std::int32_t seconds) {
    // Widened first: the most negative value has no positive twin in 32 bits.
    const std::int64_t s = seconds;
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
    info.Duration = static_cast<std::int32_t>(
        std::min<std::int64_t>((stream.DurationMs + 500) / 1000, INT32_MAX));
    SongDetails details = DetailsOf(tag, info);
    details.Bitrate = std::to_string(stream.Bitrate) + " kbps/sec, " +
                      (stream.Codec.empty() ? std::string("MP4") : stream.Codec);
    details.Copyrighted = YesNoText(!tag.Copyright.empty());
    return details;
}

SongDetails ReadSongDetails(const std::string& path) {
    SongTag tag;
    StreamInfo info;
    // Only a regular file: opening a named pipe would wait for a writer.
    std::optional<FileReader> file = FileReader::OpenRegular(path);
    if (!file) return DetailsOf(tag, info);
    // An MP4 file's audio is no MPEG stream: a frame search through it would
    // only find noise that looks like a frame header.
    if (IsMp4(*file)) {
        Mp4Stream stream;
        ReadMp4Tag(*file, tag);
        ReadMp4Stream(*file, stream);
        return Mp4DetailsOf(tag, stream);
    }
    ReadSongFacts(*file, tag, info);  // what was found does not matter here
    return DetailsOf(tag, info);
}

}  // namespace tavrin
