#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin {

class ByteSource;

// Facts of a file's MPEG audio stream, taken from its first frame header and
// any Xing, Info or VBRI header in that frame.
struct StreamInfo {
    std::string VersionLayer;  // "version 1 layer 3"
    bool Protected = false;
    std::int32_t Bitrate = 0;  // kbit/s
    std::int32_t SampleRate = 0;
    bool Vbr = false;
    std::string ChannelMode;
    bool Copyrighted = false;
    bool Original = false;
    bool Emphasis = false;
    std::int32_t Duration = 0;      // whole seconds
    std::int32_t Id3v1Kind = 0;     // -1 none, 0 ID3v1.0, 1 ID3v1.1
    std::int32_t Id3v2Version = 0;  // major version of a leading ID3v2 header, -1 none
    std::int64_t FileSize = 0;

    bool operator==(const StreamInfo&) const = default;
};

struct StreamInfoField {
    std::string_view name;
    std::variant<std::string StreamInfo::*, bool StreamInfo::*, std::int32_t StreamInfo::*,
                 std::int64_t StreamInfo::*>
        member;
    std::string_view unit = {};  // how a person reads the number: " kbit/s"
};

// Every field of StreamInfo, named, in the order declared: what the outputs list.
inline constexpr StreamInfoField kStreamInfoFields[] = {
    {"VersionLayer", &StreamInfo::VersionLayer},
    {"Protected", &StreamInfo::Protected},
    {"Bitrate", &StreamInfo::Bitrate, " kbit/s"},
    {"SampleRate", &StreamInfo::SampleRate, " Hz"},
    {"Vbr", &StreamInfo::Vbr},
    {"ChannelMode", &StreamInfo::ChannelMode},
    {"Copyrighted", &StreamInfo::Copyrighted},
    {"Original", &StreamInfo::Original},
    {"Emphasis", &StreamInfo::Emphasis},
    {"Duration", &StreamInfo::Duration, " s"},
    {"Id3v1Kind", &StreamInfo::Id3v1Kind},
    {"Id3v2Version", &StreamInfo::Id3v2Version},
    {"FileSize", &StreamInfo::FileSize},
};

// Fills info from a regular file (or bytes in memory); true when a frame header
// was found and decoded. Fields the search does not reach keep what the caller
// put there; a source that is not a regular file leaves info untouched.
bool ReadStreamInfo(ByteSource& source, StreamInfo& info);
bool ReadStreamInfo(const std::string& path, StreamInfo& info);

}  // namespace tavrin
