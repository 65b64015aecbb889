/*
 * Tests for the genre helpers. GenreName maps a table index to its name and gives an empty string
 * outside the table. DecodeGenre turns parenthesised numbers, a bare number, or the RX and CR
 * codes into names, and returns any text it cannot resolve exactly as typed.
 */
#include <gtest/gtest.h>

#include "tags/genre.h"

namespace tavrin {
namespace {

TEST(GenreName, CoversTheTableAndNothingElse) {
    EXPECT_EQ(GenreName(0), "Blues");
    EXPECT_EQ(GenreName(17), "Rock");
    EXPECT_EQ(GenreName(67), "Psychadelic");
    EXPECT_EQ(GenreName(133), "Afro-Punk");
    EXPECT_EQ(GenreName(147), "SynthPop");
    // The last asserted entry is 147, so 148 and -1 pin both ends of the range: just past the top
    // and below zero both give "".
    EXPECT_EQ(GenreName(148), "");
    EXPECT_EQ(GenreName(-1), "");
}

TEST(DecodeGenre, ResolvesParenthesisedReferences) {
    // A reference resolves before or after text, with spaces inside or a leading plus.
    // Out-of-table, negative or overflowing numbers, lowercase codes, digits split by a space,
    // decimals and unbalanced parentheses are all returned unchanged.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"(17)", "Rock"},
        {"(17)Rock", "Rock"},
        {"Rock (17)", "Rock"},
        {"(12)Other", "Other"},
        {"( 17 )", "Rock"},
        {"(+17)", "Rock"},
        {"(255)", "(255)"},
        {"(-1)", "(-1)"},
        {"(99999999999999999999)", "(99999999999999999999)"},
        {"(RX)", "Remix"},
        {"(CR)", "Cover"},
        {"(rx)", "(rx)"},
        {"Rock", "Rock"},
        {"(Live)", "(Live)"},
        {"()", "()"},
        {"(17", "(17"},
        {")17(", ")17("},
        {"(1 7)", "(1 7)"},
        {"(17.5)", "(17.5)"},
        {"", ""},
    };
    // Streaming c.in into the failure message makes a failing row name its own input.
    for (const Case& c : cases) EXPECT_EQ(DecodeGenre(c.in), c.want) << c.in;
}

// A number in parentheses outside the table belongs to the text, and a text
// that is only a number is an ID3v1 genre when the table has it.
TEST(DecodeGenre, NumbersOutsideTheTableAreText) {
    // "Soundtrack (24)" drops its reference because 24 is in the table, while "(2004)" stays as
    // text.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"12", "Other"},
        {"17", "Rock"},
        {"0", "Blues"},
        {"147", "SynthPop"},
        {"148", "148"},
        {"2004", "2004"},
        {"17 Rock", "17 Rock"},
        {"Soundtrack (2004)", "Soundtrack (2004)"},
        {"(2004) Soundtrack", "(2004) Soundtrack"},
        {"Soundtrack (24)", "Soundtrack"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeGenre(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tavrin
