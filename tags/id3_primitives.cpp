/*
 * Low-level pieces of ID3 reading: size fields, text decoding under the four encoding bytes, frame
 * identifier checks, removal of unsynchronisation, and measuring a tag from its header.
 * BytesToText dispatches on the encoding byte to a Latin-1, UTF-8 or UTF-16 decoder; each of these
 * drops CR and can stop at the first NUL. Id3v2TagSize reads ten header bytes and measures the tag
 * through Id3v2Header.
 */
#include "tags/id3_primitives.h"

#include <array>
#include <cstring>

#include "base/byte_source.h"
#include "base/text.h"
#include "tags/id3v2_header.h"
#include "tags/song_tag.h"

namespace tavrin {

void ClearSongTag(SongTag& tag) {
    tag = SongTag{};
}

std::uint32_t DecodeTagSize(std::span<const std::uint8_t, 4> b, bool syncsafe) {
    // A syncsafe size never has a top bit set, so one that does is read as plain. For example, 00
    // 00 02 01 gives 2*128 + 1 = 257 syncsafe, but 513 plain.
    bool plain = !syncsafe || ((b[0] | b[1] | b[2] | b[3]) & 0x80) != 0;
    if (plain) {
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    }
    return (std::uint32_t{b[0]} << 21) | (std::uint32_t{b[1]} << 14) | (std::uint32_t{b[2]} << 7) |
           std::uint32_t{b[3]};
}

namespace {

// Appends one decoded character; CR carries no character of its own, since
// tags written on Windows end lines in CR LF and LF alone is our line break.
inline void Emit(std::string& out, char32_t cp) {
    if (cp != U'\r') AppendUtf8(out, cp);
}

std::string DecodeLatin1(std::span<const std::uint8_t> b, bool stopAtNul) {
    if (stopAtNul && !b.empty()) {
        if (const void* nul = std::memchr(b.data(), 0, b.size()))
            b = b.first(static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - b.data()));
    }
    // Nearly every tag text is ASCII: a load decodes some 200,000 of them.
    std::string out;
    out.reserve(b.size());
    for (std::uint8_t c : b) {
        if (c < 0x80) {
            if (c != '\r') out.push_back(static_cast<char>(c));
        } else {
            // A Latin-1 byte of 0x80 or more is the code point of the same value and always takes
            // two UTF-8 bytes: 0xE9 gives C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string DecodeUtf8(std::span<const std::uint8_t> b, bool stopAtNul) {
    std::string out;
    out.reserve(b.size());
    std::size_t i = 0;
    while (i < b.size()) {
        std::uint8_t c = b[i];
        if (c < 0x80) {
            if (c == 0 && stopAtNul) break;
            Emit(out, c);
            ++i;
            continue;
        }
        char32_t cp = 0;
        // The count NextChar returns is what advances i past the multibyte character.
        i += NextChar(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), i, cp);
        Emit(out, cp);
    }
    return out;
}

std::string DecodeUtf16(std::span<const std::uint8_t> b, ByteOrder order, bool stopAtNul) {
    if (stopAtNul) {
        // Only an aligned pair of zero bytes ends the text, so the 00 half of an ASCII character
        // such as 41 00 in little-endian order does not.
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
            if (b[i] == 0 && b[i + 1] == 0) {
                b = b.first(i);
                break;
            }
        }
    }
    std::string out;
    Utf16ToUtf8(b, order, out);
    // The CR goes as in every tag text (see Emit); no other character's UTF-8
    // holds its byte.
    std::erase(out, '\r');
    return out;
}

}  // namespace

std::string BytesToText(std::span<const std::uint8_t> b, int mode, bool stopAtNul) {
    switch (mode) {
        case kLatin1:
            return DecodeLatin1(b, stopAtNul);
        case kUtf16Bom:
            // A byte order mark picks the order and is not itself decoded; without one, the bytes
            // are read as little-endian.
            if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
                return DecodeUtf16(b.subspan(2), ByteOrder::Little, stopAtNul);
            }
            if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
                return DecodeUtf16(b.subspan(2), ByteOrder::Big, stopAtNul);
            }
            return DecodeUtf16(b, ByteOrder::Little, stopAtNul);
        case kUtf16Be:
            return DecodeUtf16(b, ByteOrder::Big, stopAtNul);
        case kUtf8:
            return DecodeUtf8(b, stopAtNul);
        default:
            return {};
    }
}

bool StartsWithId(std::span<const std::uint8_t> bytes, std::string_view id) {
    return bytes.size() >= id.size() && std::memcmp(bytes.data(), id.data(), id.size()) == 0;
}

bool IsFrameId(std::span<const std::uint8_t, 4> b) {
    for (std::uint8_t c : b) {
        bool ok = c == 0 || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

std::size_t RemoveUnsync(std::span<std::uint8_t> b) {
    std::size_t n = b.size(), r = 0, w = 0, count = 0;
    if (n == 0) return 0;
    for (;;) {
        b[w++] = b[r];
        // The write index never passes the read index, so the in-place copy never overwrites
        // unread bytes. For example, FF 00 41 becomes FF 41 with a count of 1, and a trailing lone
        // byte is copied before the loop stops.
        if (r + 2 > n) break;  // r > n - 2: no pair left
        if (b[r] == 0xFF && b[r + 1] == 0x00) {
            r += 2;
            ++count;
            // A pair that ends exactly at n leaves nothing more to copy, so the loop stops here
            // rather than read b[n].
            if (r == n) break;
        } else {
            ++r;
        }
    }
    return count;
}

std::int64_t Id3v2TagSize(ByteSource& source, std::int64_t offset) {
    std::array<std::uint8_t, 10> h{};
    source.ReadAt(offset, h);
    return Id3v2TagSize(h);
}

std::int64_t Id3v2TagSize(std::span<const std::uint8_t, 10> h) {
    std::optional<Id3v2Header> header = Id3v2Header::ParseMarked(h);
    return header ? header->TotalSize() : 0;
}

}  // namespace tavrin
