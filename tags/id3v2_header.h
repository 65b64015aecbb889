#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tavrin {

// The 10 bytes that open an ID3v2 tag ("ID3", version, revision, flags, size).
struct Id3v2Header {
    int version = 0;
    int revision = 0;
    // Tag-wide flags, by the names versions 3 and 4 give them.
    bool unsynchronisation = false;
    bool extended = false;  // in version 2, the same bit meant compression
    bool experimental = false;
    bool footer = false;  // honoured from version 4 on
    std::int64_t bodySize = 0;

    // Header, body and, for version 4 and later with the footer flag, the footer.
    std::int64_t TotalSize() const { return 10 + bodySize + (HasFooter() ? 10 : 0); }
    bool HasFooter() const { return footer && version >= 4; }

    // Reads the fields whatever the first three bytes are: an appended tag is
    // found through its footer and read without checking them.
    static Id3v2Header Parse(std::span<const std::uint8_t, 10> bytes);
    // The same, but nullopt unless the bytes begin with "ID3".
    static std::optional<Id3v2Header> ParseMarked(std::span<const std::uint8_t, 10> bytes);
};

// Frame format flags, the second flag byte of a frame header.
namespace frame_flags_v3 {
inline constexpr std::uint8_t kCompressed = 0x80;
inline constexpr std::uint8_t kEncrypted = 0x40;
inline constexpr std::uint8_t kGrouped = 0x20;  // one group byte leads the content
}  // namespace frame_flags_v3

namespace frame_flags_v4 {
inline constexpr std::uint8_t kGrouped = 0x40;  // one group byte leads the content
inline constexpr std::uint8_t kCompressed = 0x08;
inline constexpr std::uint8_t kEncrypted = 0x04;
inline constexpr std::uint8_t kUnsynchronised = 0x02;
inline constexpr std::uint8_t kDataLength = 0x01;  // four length bytes lead the content
}  // namespace frame_flags_v4

}  // namespace tavrin
