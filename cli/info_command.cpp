#include "cli/info_command.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/byte_source.h"
#include "cli/json_line.h"
#include "mpeg/song_facts.h"
#include "mpeg/stream_info.h"
#include "tags/song_tag.h"

namespace tavrin::cli {

namespace {

void WriteJson(std::string& out, const std::string& path, bool tagFound, const SongTag& tag,
               bool streamFound, const StreamInfo& stream) {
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
                bool streamFound, const StreamInfo& stream) {
    auto line = [&out](std::string_view field, const std::string& value) {
        out << "  " << std::left << std::setw(16) << (std::string(field) + ":") << value << '\n';
    };
    out << path << '\n';
    line("Tag", tagFound ? "found" : "none");
    for (const SongTagField& f : kSongTagFields) line(f.name, tag.*f.member);
    line("Stream", streamFound ? "found" : "none");
    for (const StreamInfoField& f : kStreamInfoFields) line(f.name, HumanValue(stream, f));
}

}  // namespace

int RunInfo(const std::vector<std::string>& paths, bool json, std::ostream& out,
            std::ostream& err) {
    int status = 0;
    std::string line;
    for (const std::string& path : paths) {
        SongTag tag;
        StreamInfo stream;
        bool tagFound = false, streamFound = false;
        if (std::optional<FileReader> file = FileReader::OpenRegular(path)) {
            SongFactsFound found = ReadSongFacts(*file, tag, stream);
            tagFound = found.tag;
            streamFound = found.stream;
        } else {
            err << "tavrin-cli: cannot read " << path << '\n';
            status = 1;
        }
        if (json) {
            line.clear();
            WriteJson(line, path, tagFound, tag, streamFound, stream);
            line += '\n';
            out << line;
        } else {
            PrintHuman(out, path, tagFound, tag, streamFound, stream);
        }
    }
    out.flush();
    return status;
}

}  // namespace tavrin::cli
