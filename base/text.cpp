#include "base/text.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tavrin {

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t NextChar(std::string_view s, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
        cp = kReplacementChar;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (i + k >= s.size() || byte(i + k) < min || byte(i + k) > max) {
            cp = kReplacementChar;
            return k;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return len;
}

namespace {

template <ByteOrder order, class String>
void DecodeUtf16(std::span<const std::uint8_t> text, String& out) {
    auto unitAt = [&text](std::size_t i) -> char32_t {
        if constexpr (order == ByteOrder::Little) return text[i] | text[i + 1] << 8;
        return text[i] << 8 | text[i + 1];
    };
    std::size_t units = text.size() / 2;
    // Taken for ASCII, and narrowed in the same pass, four units at a time;
    // a unit with a bit above the lowest seven sends the text the long way.
    out.resize(units);
    char* to = out.data();  // a store through out[i] would load its pointer again each time
    const std::uint8_t* from = text.data();
    std::uint64_t seen = 0;
    std::size_t i = 0;
#ifdef __SSE2__
    // Eight units at a time where the processor has SSE2 (every x86-64). A unit
    // past 0xFF packs to a wrong byte, but it is not ASCII: the long way redoes it.
    if (units >= 8) {
        __m128i all = _mm_setzero_si128();
        for (; i + 8 <= units; i += 8) {
            __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
            if constexpr (order == ByteOrder::Big)
                eight = _mm_or_si128(_mm_slli_epi16(eight, 8), _mm_srli_epi16(eight, 8));
            all = _mm_or_si128(all, eight);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(eight, eight));
        }
        std::uint64_t halves[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), all);
        seen = halves[0] | halves[1];
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= units; i += 4) {
            std::uint64_t word;
            std::memcpy(&word, from + 2 * i, 8);
            if constexpr (order == ByteOrder::Big)
                word = (word & 0x00FF00FF00FF00FFULL) << 8 | (word >> 8 & 0x00FF00FF00FF00FFULL);
            seen |= word;
            word |= word >> 8;  // each unit's low byte beside the one before it
            auto four = static_cast<std::uint32_t>((word & 0xFFFF) | (word >> 16 & 0xFFFF0000));
            std::memcpy(to + i, &four, 4);
        }
    }
    for (; i < units; ++i) {
        const char32_t unit = unitAt(2 * i);
        seen |= unit;
        to[i] = static_cast<char>(unit);
    }
    if ((seen & 0xFF80FF80FF80FF80ULL) == 0) return;
    std::size_t size = 0;
    for (i = 0; i < units; ++i) {
        char32_t u = unitAt(2 * i);
        size += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;  // a pair: 3 for each half, 4 when joined
    }
    out.resize(size);
    char* p = out.data();
    auto put = [&p](char32_t v) { *p++ = static_cast<char>(v); };
    for (i = 0; i < units; ++i) {
        char32_t cp = unitAt(2 * i);
        if (cp < 0x80) {
            put(cp);
            continue;
        }
        if (cp >= 0xD800 && cp < 0xE000) {
            char32_t low = i + 1 < units ? unitAt(2 * i + 2) : 0;
            if (cp < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                cp = kReplacementChar;
            }
        }
        if (cp < 0x800) {
            put(0xC0 | cp >> 6);
        } else if (cp < 0x10000) {
            put(0xE0 | cp >> 12);
            put(0x80 | (cp >> 6 & 0x3F));
        } else {
            put(0xF0 | cp >> 18);
            put(0x80 | (cp >> 12 & 0x3F));
            put(0x80 | (cp >> 6 & 0x3F));
        }
        put(0x80 | (cp & 0x3F));
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

template <class String>
void DecodeUtf16(std::span<const std::uint8_t> text, ByteOrder order, String& out) {
    if (order == ByteOrder::Big)
        DecodeUtf16<ByteOrder::Big>(text, out);
    else
        DecodeUtf16<ByteOrder::Little>(text, out);
}

}  // namespace

void Utf16ToUtf8(std::span<const std::uint8_t> bytes, ByteOrder order, std::string& out) {
    DecodeUtf16(bytes, order, out);
}

void Utf16ToUtf8(std::span<const std::uint8_t> bytes, ByteOrder order, std::pmr::string& out) {
    DecodeUtf16(bytes, order, out);
}

std::size_t CharCount(std::string_view s) {
    std::size_t count = 0;
    char32_t cp;
    for (std::size_t i = 0; i < s.size(); i += NextChar(s, i, cp)) ++count;
    return count;
}

std::string_view CutAtChar(std::string_view s, std::size_t maxBytes) {
    std::size_t end = 0;
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t next = i + NextChar(s, i, cp);
        if (next > maxBytes) break;
        end = i = next;
    }
    return s.substr(0, end);
}

std::string_view FirstChars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    char32_t cp;
    for (std::size_t chars = 0; i < s.size() && chars < n; ++chars) i += NextChar(s, i, cp);
    return s.substr(0, i);
}

namespace {

// Pairs laid out capital, small, capital, small, ... from `first`.
bool InEvenPairs(char32_t c, char32_t first, char32_t last) {
    return c >= first && c <= last && (c - first) % 2 == 0;
}

char32_t FoldChar(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;  // Latin-1
    if (c == 0x178) return 0xFF;                             // Ÿ
    // Latin Extended-A, but for the dotted and dotless i, kra, ŉ and long s.
    if (InEvenPairs(c, 0x100, 0x12F) || InEvenPairs(c, 0x132, 0x137) ||
        InEvenPairs(c, 0x14A, 0x177)) {
        return c + 1;
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
    if (InEvenPairs(c, 0x1E00, 0x1E95) || InEvenPairs(c, 0x1EA0, 0x1EFF)) return c + 1;
    // Greek: capitals, those with tonos, and the final sigma, which folds to σ.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c == 0x3C2) return 0x3C3;
    // Cyrillic: the basic capitals, Ѐ to Џ, and the paired letters that follow.
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (InEvenPairs(c, 0x460, 0x481) || InEvenPairs(c, 0x48A, 0x4BF) ||
        InEvenPairs(c, 0x4D0, 0x4FF)) {
        return c + 1;
    }
    return c;
}

}  // namespace

std::string OnOneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return text;
}

std::string FoldCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // ASCII a byte at a time: paths and most tags are, and a load folds the
    // path of every song.
    std::size_t i = 0;
    for (; i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++i)
        out += s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] + 32) : s[i];
    while (i < s.size()) {
        char32_t cp;
        std::size_t len = NextChar(s, i, cp);
        if (cp == kReplacementChar && s.substr(i, len) != "\xEF\xBF\xBD") {
            out.append(s.substr(i, len));
        } else {
            AppendUtf8(out, FoldChar(cp));
        }
        i += len;
    }
    return out;
}

}  // namespace tavrin
