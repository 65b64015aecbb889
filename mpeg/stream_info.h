#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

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

// Fills info from the file at path; true when a frame header was found and
// decoded. Fields the search does not reach keep what the caller put there.
bool ReadStreamInfo(const std::string& path, StreamInfo& info);

}  // namespace tavrin
