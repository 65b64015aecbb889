#include "base/text.h"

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
    for (std::size_t i = 0; i < s.size();) {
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
