#include "cli/info_command.h"

#include <iomanip>
#include <ostream>
#include <utility>

#include "base/byte_source.h"
#include "tags/id3v2_reader.h"
#include "cli/json_line.h"
#include "mpeg/stream_info.h"

namespace tavrin::cli {

namespace {

using Json = nlohmann::ordered_json;

std::vector<std::pair<const char*, const std::string*>> TagFields(const SongTag& t) {
    return {{"Artist", &t.Artist},     {"Album", &t.Album},
            {"Title", &t.Title},       {"Year", &t.Year},
            {"Genre", &t.Genre},       {"Comment", &t.Comment},
            {"Track", &t.Track},       {"EncodedBy", &t.EncodedBy},
            {"Url", &t.Url},           {"Copyright", &t.Copyright},
            {"Composer", &t.Composer}, {"OriginalArtist", &t.OriginalArtist}};
}

Json StreamJson(const StreamInfo& s) {
    Json j = Json::object();
    j["VersionLayer"] = s.VersionLayer;
    j["Protected"] = s.Protected;
    j["Bitrate"] = s.Bitrate;
    j["SampleRate"] = s.SampleRate;
    j["Vbr"] = s.Vbr;
    j["ChannelMode"] = s.ChannelMode;
    j["Copyrighted"] = s.Copyrighted;
    j["Original"] = s.Original;
    j["Emphasis"] = s.Emphasis;
    j["Duration"] = s.Duration;
    j["Id3v1Kind"] = s.Id3v1Kind;
    j["Id3v2Version"] = s.Id3v2Version;
    j["FileSize"] = s.FileSize;
    return j;
}

void PrintHuman(std::ostream& out, const std::string& path, bool tagFound, const SongTag& tag,
                bool streamFound, const StreamInfo& stream) {
    auto line = [&out](const char* field, const std::string& value) {
        out << "  " << std::left << std::setw(16) << (std::string(field) + ":") << value << '\n';
    };
    auto yes = [](bool b) { return std::string(b ? "yes" : "no"); };
    out << path << '\n';
    line("Tag", tagFound ? "found" : "none");
    for (auto [name, value] : TagFields(tag)) line(name, *value);
    line("Stream", streamFound ? "found" : "none");
    line("VersionLayer", stream.VersionLayer);
    line("Protected", yes(stream.Protected));
    line("Bitrate", std::to_string(stream.Bitrate) + " kbit/s");
    line("SampleRate", std::to_string(stream.SampleRate) + " Hz");
    line("Vbr", yes(stream.Vbr));
    line("ChannelMode", stream.ChannelMode);
    line("Copyrighted", yes(stream.Copyrighted));
    line("Original", yes(stream.Original));
    line("Emphasis", yes(stream.Emphasis));
    line("Duration", std::to_string(stream.Duration) + " s");
    line("Id3v1Kind", std::to_string(stream.Id3v1Kind));
    line("Id3v2Version", std::to_string(stream.Id3v2Version));
    line("FileSize", std::to_string(stream.FileSize));
}

}  // namespace

int RunInfo(const std::vector<std::string>& paths, bool json, std::ostream& out,
            std::ostream& err) {
    int status = 0;
    for (const std::string& path : paths) {
        SongTag tag;
        StreamInfo stream;
        bool tagFound = false, streamFound = false;
        if (std::optional<FileReader> file = FileReader::OpenRegular(path)) {
            tagFound = ReadSongTag(*file, tag);
            streamFound = ReadStreamInfo(path, stream);
        } else {
            err << "tavrin-cli: cannot read " << path << '\n';
            status = 1;
        }
        if (json) {
            Json j = Json::object();
            j["path"] = path;
            j["tagFound"] = tagFound;
            Json t = Json::object();
            for (auto [name, value] : TagFields(tag)) t[name] = *value;
            j["tag"] = std::move(t);
            j["streamFound"] = streamFound;
            j["stream"] = StreamJson(stream);
            out << JsonLine(j) << '\n';
        } else {
            PrintHuman(out, path, tagFound, tag, streamFound, stream);
        }
    }
    out.flush();
    return status;
}

}  // namespace tavrin::cli
