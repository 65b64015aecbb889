#include <gtest/gtest.h>

#include "tags/genre.h"

namespace tavrin {
namespace {

TEST(GenreName, CoversTheTableAndNothingElse) {
    EXPECT_EQ(GenreName(0), "Blues");
    EXPECT_EQ(GenreName(17), "Rock");
    EXPECT_EQ(GenreName(67), "Psychadelic");
    EXPECT_EQ(GenreName(147), "SynthPop");
    EXPECT_EQ(GenreName(148), "");
    EXPECT_EQ(GenreName(-1), "");
}

TEST(DecodeGenre, ResolvesParenthesisedReferences) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"(17)", "Rock"},       {"(17)Rock", "Rock"}, {"Rock (17)", "Rock"},
        {"(12)Other", "Other"}, {"( 17 )", "Rock"},   {"(+17)", "Rock"},
        {"(255)", ""},          {"(-1)", ""},         {"(99999999999999999999)", ""},
        {"(RX)", "Remix"},      {"(CR)", "Cover"},    {"(rx)", "(rx)"},
        {"Rock", "Rock"},       {"17", "17"},         {"(Live)", "(Live)"},
        {"()", "()"},           {"(17", "(17"},       {")17(", ")17("},
        {"(1 7)", "(1 7)"},     {"(17.5)", "(17.5)"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeGenre(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tavrin
