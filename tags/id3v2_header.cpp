/*
 * Decodes the ten-byte ID3v2 header into the version, the revision, the four flag bits of byte 5
 * and the body size. ParseMarked adds the "ID3" check that Parse skips.
 */
#include "tags/id3v2_header.h"

#include "tags/id3_primitives.h"

namespace tavrin {

namespace {
constexpr std::uint8_t kUnsynchronisationBit = 0x80;
constexpr std::uint8_t kExtendedBit = 0x40;
constexpr std::uint8_t kExperimentalBit = 0x20;
constexpr std::uint8_t kFooterBit = 0x10;
}  // namespace

Id3v2Header Id3v2Header::Parse(std::span<const std::uint8_t, 10> b) {
    Id3v2Header h;
    h.version = b[3];
    h.revision = b[4];
    h.unsynchronisation = (b[5] & kUnsynchronisationBit) != 0;
    h.extended = (b[5] & kExtendedBit) != 0;
    h.experimental = (b[5] & kExperimentalBit) != 0;
    h.footer = (b[5] & kFooterBit) != 0;
    // The size is syncsafe unless one of its bytes has the top bit set, as DecodeTagSize decides.
    h.bodySize = DecodeTagSize(b.subspan<6, 4>(), true);
    return h;
}

}  // namespace tavrin

namespace tavrin {

std::optional<Id3v2Header> Id3v2Header::ParseMarked(std::span<const std::uint8_t, 10> b) {
    if (!StartsWithId(b, "ID3")) return std::nullopt;
    return Parse(b);
}

}  // namespace tavrin
