#include "cli/info_command.h"

#include <algorithm>
#include <iomanip>
#include <optional>
#include <ostream>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/byte_source.h"
#include "base/json_line.h"
#include "ipod/song_file.h"
#include "mp4/mp4_reader.h"
#include "mpeg/stream_info.h"
#include "tags/embedded_picture.h"
#include "tags/song_tag.h"

namespace tavrin::cli {

namespace {

// An AAC or Apple Lossless file's audio track, beside the MPEG stream it lacks.
struct Mp4Facts {
    bool found = false;
    Mp4Stream stream;
};

void WriteJson(std::string& out, const std::string& path, bool tagFound, const SongTag& tag,
               bool streamFound, const StreamInfo& stream, const std::optional<Mp4Facts>& mp4,
               const std::optional<PictureFacts>& picture) {
    JsonLineWriter line(out);
    line.Field("path", path);
    line.Field("tagFound", tagFound);
    JsonLineWriter t = line.Object("tag");
    for (const SongTagField& f : kSongTagFields) t.Field(f.name, tag.*f.member);
    t.Close();
    line.Field("streamFound", streamFound);
    JsonLineWriter s = line.Object("stream");
    for (const StreamInfoField& f : kStreamInfoFields) {
        s.Key(f.name);
        std::visit([&](auto member) { s.Value(stream.*member); }, f.member);
    }
    s.Close();
    if (mp4) {
        line.Field("mp4Found", mp4->found);
        JsonLineWriter m = line.Object("mp4");
        m.Field("Codec", mp4->stream.Codec);
        m.Field("Bitrate", mp4->stream.Bitrate);
        m.Field("SampleRate", mp4->stream.SampleRate);
        m.Field("Channels", mp4->stream.Channels);
        m.Field("DurationMs", mp4->stream.DurationMs);
        m.Field("FileSize", mp4->stream.FileSize);
        m.Close();
    }
    if (picture) {
        JsonLineWriter p = line.Object("picture");
        p.Field("Type", picture->MimeType);
        p.Field("Width", picture->Width);
        p.Field("Height", picture->Height);
        p.Field("Bytes", static_cast<std::int64_t>(picture->Bytes));
        p.Close();
    }
    line.Close();
}

// A field as a person reads it: yes or no, numbers with their unit.
std::string HumanValue(const StreamInfo& s, const StreamInfoField& f) {
    return std::visit(
        [&](auto member) -> std::string {
            const auto& value = s.*member;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return value;
            } else if constexpr (std::is_same_v<T, bool>) {
                return value ? "yes" : "no";
            } else {
                return std::to_string(value) + std::string(f.unit);
            }
        },
        f.member);
}

void PrintHuman(std::ostream& out, const std::string& path, bool tagFound, const SongTag& tag,
                bool streamFound, const StreamInfo& stream, const std::optional<Mp4Facts>& mp4,
                const std::optional<PictureFacts>& picture) {
    auto line = [&out](std::string_view field, const std::string& value) {
        out << "  " << std::left << std::setw(16) << (std::string(field) + ":") << value << '\n';
    };
    out << path << '\n';
    line("Tag", tagFound ? "found" : "none");
    for (const SongTagField& f : kSongTagFields) line(f.name, tag.*f.member);
    if (!picture) {
        line("Picture", "none");
    } else {
        std::string text = picture->MimeType;
        if (picture->Width > 0)
            text += ", " + std::to_string(picture->Width) + "x" + std::to_string(picture->Height);
        line("Picture", text + ", " + std::to_string(picture->Bytes) + " bytes");
    }
    if (mp4) {
        // An MP4 file has no MPEG stream to show: its audio track instead.
        line("MP4 track", mp4->found ? "found" : "none");
        line("Codec", mp4->stream.Codec);
        line("Bitrate", std::to_string(mp4->stream.Bitrate) + " kbit/s");
        line("SampleRate", std::to_string(mp4->stream.SampleRate) + " Hz");
        line("Channels", std::to_string(mp4->stream.Channels));
        line("Duration", std::to_string(mp4->stream.DurationMs) + " ms");
        line("FileSize", std::to_string(mp4->stream.FileSize));
        return;
    }
    line("Stream", streamFound ? "found" : "none");
    for (const StreamInfoField& f : kStreamInfoFields) line(f.name, HumanValue(stream, f));
}

// The stream fields as they stand when no stream was read: -1 for the tags'
// versions, since 0 names an ID3v1.0 tag and would claim one is there. A
// search that gave up leaves nothing it filled on the way.
StreamInfo NoStream() {
    StreamInfo none;
    none.Id3v1Kind = -1;
    none.Id3v2Version = -1;
    return none;
}

}  // namespace

int RunInfo(const std::vector<std::string>& paths, bool json, std::ostream& out,
            std::ostream& err) {
    int status = 0;
    std::string line;
    for (const std::string& path : paths) {
        SongFile song;
        std::optional<Mp4Facts> mp4;
        std::optional<PictureFacts> picture;
        if (std::optional<FileReader> file = FileReader::OpenRegular(path)) {
            // The tag, the stream and the picture's facts share the blocks
            // read once: the tag and the first frame nearly always lie in the
            // first, and a picture is described by its first bytes.
            HeadCachedSource cached(*file);
            // The picture first: its pass over the tag leaves the block after
            // a large cover in the cache, where the tag's last frames and the
            // first audio frame lie.
            if (FormatOf(cached) == SongFormat::Mpeg) {
                if (PictureFacts facts; ReadId3PictureFacts(cached, facts))
                    picture = std::move(facts);
            }
            song = ReadSongFile(cached);
            // An MP4 file shows its audio track in place of the MPEG stream it lacks.
            if (song.format == SongFormat::Mp4) {
                mp4 = Mp4Facts{song.mp4Found, song.mp4};
                EmbeddedPicture found;
                if (ReadMp4Picture(cached, found))
                    picture = PictureFacts{std::move(found.MimeType), found.Data.size(),
                                           found.Width, found.Height};
            }
        } else {
            err << "tavrin-cli: cannot read " << path << '\n';
            status = 1;
        }
        if (!song.streamFound) song.stream = NoStream();
        if (json) {
            line.clear();
            WriteJson(line, path, song.tagFound, song.tag, song.streamFound, song.stream, mp4,
                      picture);
            line += '\n';
            out << line;
        } else {
            PrintHuman(out, path, song.tagFound, song.tag, song.streamFound, song.stream, mp4,
                       picture);
        }
    }
    out.flush();
    return status;
}

}  // namespace tavrin::cli
