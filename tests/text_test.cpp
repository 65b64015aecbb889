#include <gtest/gtest.h>

#include "base/text.h"

namespace tavrin {
namespace {

TEST(Text, CountsCutsAndTakesWholeCharacters) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z";  // a é € 🎵 z
    EXPECT_EQ(CharCount(s), 5u);
    EXPECT_EQ(CutAtChar(s, 2), "a");  // é would be split
    EXPECT_EQ(CutAtChar(s, 3), "a\xC3\xA9");
    EXPECT_EQ(CutAtChar(s, 9), "a\xC3\xA9\xE2\x82\xAC");  // the 4-byte note does not fit
    EXPECT_EQ(CutAtChar(s, 100), s);
    EXPECT_EQ(FirstChars(s, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
    EXPECT_EQ(FirstChars("19", 4), "19");
    // A malformed run counts as the one replacement character it decodes to.
    EXPECT_EQ(CharCount("\xE2\x82"
                        "x"),
              2u);
    EXPECT_EQ(CutAtChar("ab\xE2\x82", 3), "ab");
}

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
    for (const Case& c : cases) EXPECT_EQ(FoldCase(c.text), c.folded) << c.label;
}

}  // namespace
}  // namespace tavrin
