/*
 * Checks the UTF-8 and UTF-16 text helpers. It covers counting characters, cutting at a byte limit
 * or a character count without splitting a character, converting UTF-16 in either byte order, and
 * folding case across several scripts. `Utf16Bytes` builds the raw UTF-16 input that the
 * conversion cases feed to `Utf16ToUtf8`.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "base/text.h"

namespace tavrin {
namespace {

// `CutAtChar` takes a byte limit and keeps only whole characters, while `FirstChars` takes a count
// of characters.
TEST(Text, CountsCutsAndTakesWholeCharacters) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z";  // a é € 🎵 z
    EXPECT_EQ(CharCount(s), 5u);
    EXPECT_EQ(CutAtChar(s, 2), "a");  // é would be split
    EXPECT_EQ(CutAtChar(s, 3), "a\xC3\xA9");
    // The sample's characters take 1, 2, 3 and 4 bytes. With 9 bytes allowed, a, é and € fill 6
    // bytes, and the 4-byte note would need 10, so the cut stops after €.
    EXPECT_EQ(CutAtChar(s, 9), "a\xC3\xA9\xE2\x82\xAC");  // the 4-byte note does not fit
    EXPECT_EQ(CutAtChar(s, 100), s);
    EXPECT_EQ(FirstChars(s, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
    // Asking for more characters than the text holds returns the whole text.
    EXPECT_EQ(FirstChars("19", 4), "19");
    // A malformed run counts as the one replacement character it decodes to.
    EXPECT_EQ(CharCount("\xE2\x82"
                        "x"),
              2u);
    // A 3-byte limit would reach the first byte of the incomplete run, but that byte is not a
    // whole character, so only "ab" is kept.
    EXPECT_EQ(CutAtChar("ab\xE2\x82", 3), "ab");
}

// Units as bytes in either order; `odd` adds a lone last byte.
std::vector<std::uint8_t> Utf16Bytes(const std::u16string& units, ByteOrder order, bool odd) {
    // Each unit is split into its high and low byte and pushed in the order's sequence, so u'A'
    // (0x0041) gives 41 00 little-endian and 00 41 big-endian.
    std::vector<std::uint8_t> out;
    for (char16_t u : units) {
        const auto high = static_cast<std::uint8_t>(u >> 8), low = static_cast<std::uint8_t>(u);
        out.push_back(order == ByteOrder::Big ? high : low);
        out.push_back(order == ByteOrder::Big ? low : high);
    }
    // The trailing 'Z' is a lone byte with no partner, so a correct conversion must drop it.
    if (odd) out.push_back('Z');
    return out;
}

// Every unpaired surrogate becomes U+FFFD (EF BF BD) and the unit after it is still converted. A
// valid pair becomes one 4-byte character, even when the pair straddles a block boundary.
TEST(Text, Utf16ToUtf8InEitherByteOrder) {
    // Long texts reach the paths that take eight and four units at a time:
    // what is not ASCII must send the text the long way from any position.
    const std::u16string sixteen = u"0123456789abcdef";
    struct Case {
        const char* label;
        std::u16string units;
        bool odd;
        std::string want;
    } cases[] = {
        {"empty", u"", false, ""},
        {"ASCII", u"AB", false, "AB"},
        {"odd last byte is no character", u"A", true, "A"},
        {"lone odd byte", u"", true, ""},
        {"NUL and CR kept", std::u16string(u"A\0\r\nB", 5), false, std::string("A\0\r\nB", 5)},
        {"Greek", u"\u03B1\u03B2", false, "\xCE\xB1\xCE\xB2"},
        {"zero low byte", u"A\u0100", false, "A\xC4\x80"},
        {"Japanese", u"\u3042\u3044", false, "\xE3\x81\x82\xE3\x81\x84"},
        {"last BMP character", u"\uFFFF", false, "\xEF\xBF\xBF"},
        {"surrogate pair", u"\xD83D\xDCB5", false, "\xF0\x9F\x92\xB5"},
        {"lone high surrogate",
         u"\xD83D"
         u"A",
         false,
         "\xEF\xBF\xBD"
         "A"},
        {"high surrogate last", u"A\xD83D", false, "A\xEF\xBF\xBD"},
        {"high surrogate before the odd byte", u"A\xD83D", true, "A\xEF\xBF\xBD"},
        {"lone low surrogate",
         u"\xDCB5"
         u"A",
         false,
         "\xEF\xBF\xBD"
         "A"},
        {"high surrogate before the first unit past the lows", u"\xD83D\xE000", false,
         "\xEF\xBF\xBD\xEE\x80\x80"},
        {"two lows", u"\xDC00\xDC00", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"two highs, then a low", u"\xD83D\xD83D\xDCB5", false, "\xEF\xBF\xBD\xF0\x9F\x92\xB5"},
        {"low before high", u"\xDCB5\xD83D", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ASCII of the eight-unit path", sixteen + u"x", true, "0123456789abcdefx"},
        {"not ASCII in the eight-unit path", u"0123\u00E9567" + sixteen, false,
         "0123\xC3\xA9"
         "5670123456789abcdef"},
        {"high byte with an ASCII low byte in the eight-unit path", u"0123\u0141567", false,
         "0123\xC5\x81"
         "567"},
        {"not ASCII in the four-unit path", u"0123456789\u0100bc", false,
         "0123456789\xC4\x80"
         "bc"},
        {"not ASCII in the last units", sixteen + u"01234\u00E9", false,
         "0123456789abcdef01234\xC3\xA9"},
        {"pair split across eight-unit steps", u"0123456\xD83D\xDCB5", false,
         "0123456\xF0\x9F\x92\xB5"},
    };
    // Each case runs in both byte orders and into both `std::string` and `std::pmr::string`.
    for (const Case& c : cases) {
        for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
            const std::vector<std::uint8_t> bytes = Utf16Bytes(c.units, order, c.odd);
            const char* name = order == ByteOrder::Big ? " (big-endian)" : " (little-endian)";
            // Both outputs start non-empty, so an exact match shows the conversion replaces the
            // old contents rather than appending to them.
            std::string out = "left over";
            Utf16ToUtf8(bytes, order, out);
            EXPECT_EQ(out, c.want) << c.label << name;
            // This text is too long for a short-string buffer, so an exact match also shows that a
            // longer earlier heap value is fully replaced.
            std::pmr::string pmr = "left over from before, longer than a short string";
            Utf16ToUtf8(bytes, order, pmr);
            EXPECT_EQ(std::string(pmr), c.want) << c.label << name << ", pmr";
        }
    }
}

// Only capital letters change. The multiplication sign, the dotted capital I, text with no case,
// and malformed bytes all come out unchanged. Final sigma folds to the ordinary small sigma.
TEST(Text, FoldCaseGivesTheSmallLetterOfEachScript) {
    struct Case {
        const char* label;
        const char* text;
        const char* folded;
    } cases[] = {
        {"ASCII", "AbC-09", "abc-09"},
        {"Latin-1", "\xC3\x89T\xC3\x89 \xC3\x97", "\xC3\xA9t\xC3\xA9 \xC3\x97"},  // × stays
        {"Latin Extended-A",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA \xC4\x8C",
         "\xC5\x82\xC3\xB3"
         "d\xC5\xBA \xC4\x8D"},
        {"Y with diaeresis", "\xC5\xB8", "\xC3\xBF"},
        {"dotted capital I stays", "\xC4\xB0", "\xC4\xB0"},
        {"Vietnamese", "\xE1\xBA\xA0\xE1\xBB\xB2", "\xE1\xBA\xA1\xE1\xBB\xB3"},  // Ạ Ỳ
        {"Greek", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\x97\xCE\xA3",
         "\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xB7\xCF\x83"},
        {"Greek tonos", "\xCE\x86\xCE\x88\xCE\x8C\xCE\x8F", "\xCE\xAC\xCE\xAD\xCF\x8C\xCF\x8E"},
        {"Greek final sigma", "\xCF\x82", "\xCF\x83"},
        {"Cyrillic", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\x9A\xD0\x92\xD0\x90",
         "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
        {"Cyrillic Ё and Ї", "\xD0\x81\xD0\x87", "\xD1\x91\xD1\x97"},
        {"Cyrillic extended", "\xD2\x90\xD3\x98", "\xD2\x91\xD3\x99"},  // Ґ Ә
        {"no case", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"malformed bytes pass through", "A\xFF\xC3", "a\xFF\xC3"},
    };
    // Each result is compared byte for byte, and the label names the script that failed.
    for (const Case& c : cases) EXPECT_EQ(FoldCase(c.text), c.folded) << c.label;
}

}  // namespace
}  // namespace tavrin
