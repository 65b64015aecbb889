#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavrin {

class ByteSource;

// Text encodings as the ID3v2 encoding byte numbers them.
enum TextMode : int { kLatin1 = 0, kUtf16Bom = 1, kUtf16Be = 2, kUtf8 = 3 };

// A 4-byte big-endian size, syncsafe (7 bits a byte) or plain. Any byte with its
// top bit set forces the plain form. Plain sizes may reach 2^32 - 1; callers
// compare them in 64-bit arithmetic so a huge size never looks small.
std::uint32_t DecodeTagSize(std::span<const std::uint8_t, 4> bytes, bool syncsafe);

// Decodes tag bytes to UTF-8 under an ID3 text encoding. CR is dropped and LF
// kept; with stopAtNul decoding ends at the first NUL character, otherwise NULs
// are kept. Modes outside 0-3 give empty text.
std::string BytesToText(std::span<const std::uint8_t> bytes, int mode, bool stopAtNul);

// True when the bytes begin with the ASCII identifier (as "ID3", "TAG", "Xing"
// read through BytesToText in mode 0 would compare). bytes must be at least as long.
bool StartsWithId(std::span<const std::uint8_t> bytes, std::string_view id);

// True when each of the four bytes is 0, 'A'-'Z' or '0'-'9'.
bool IsFrameId(std::span<const std::uint8_t, 4> bytes);

// Undoes unsynchronisation in place (every 00 that directly follows an FF is
// removed) and returns the number of bytes removed; the decoded data is the
// first size() - result bytes.
std::size_t RemoveUnsync(std::span<std::uint8_t> bytes);

// Total length of the ID3v2 tag whose header starts at offset (header, body and,
// for version 4 and up with the footer flag, the footer); 0 when none starts there.
std::int64_t Id3v2TagSize(ByteSource& source, std::int64_t offset);

// The same measure taken from 10 header bytes already in memory.
std::int64_t Id3v2TagSize(std::span<const std::uint8_t, 10> header);

}  // namespace tavrin
