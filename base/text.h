#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>

// UTF-8 text as the whole program keeps it: one walker, so that counting,
// cutting, folding and decoding agree on what a character is.
namespace tavrin {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Appends one code point to UTF-8 text.
void AppendUtf8(std::string& out, char32_t cp);

// Decodes the character at s[i] (i < s.size()) into cp and returns the bytes it
// takes: a whole sequence, or for a malformed one its maximal valid prefix (at
// least 1 byte), which then stands for a single U+FFFD.
std::size_t NextChar(std::string_view s, std::size_t i, char32_t& cp);

enum class ByteOrder : std::uint8_t { Little, Big };

// UTF-16 text as UTF-8, replacing what out held. An odd last byte is no
// character and a surrogate without its partner stands for U+FFFD. NUL and
// control characters are kept: where a text ends and what it leaves out is for
// the format around it to say. Written straight into out at its exact size,
// for the iPod's database holds some hundred thousand texts, most of them ASCII
// and short enough to stay inside the string object.
void Utf16ToUtf8(std::span<const std::uint8_t> bytes, ByteOrder order, std::string& out);
void Utf16ToUtf8(std::span<const std::uint8_t> bytes, ByteOrder order, std::pmr::string& out);

// Characters in UTF-8 text (a malformed byte run counts as NextChar reads it).
std::size_t CharCount(std::string_view s);

// The longest prefix within maxBytes that does not split a character.
std::string_view CutAtChar(std::string_view s, std::size_t maxBytes);

// The first n characters.
std::string_view FirstChars(std::string_view s, std::size_t n);

// Case-folded form whose byte order is the case-insensitive order: ASCII,
// Latin-1, Latin Extended-A, Latin Extended Additional, Greek and Cyrillic
// capitals become small letters. Malformed bytes pass through unchanged.
std::string FoldCase(std::string_view s);

// The text with each control character (a line break, a tab) made a space, for
// output that gives one value a line.
std::string OnOneLine(std::string text);

}  // namespace tavrin
