/*
 * Checks the texts made from times, totals, file names and byte counts against exact strings. Most
 * checks are tables of an input and its text, run through a parameterized test, with a few single
 * tests for separators and extreme values. The functions are called with values alone and share no
 * state, so a new case is one more table entry.
 */
#include "core/base/text_format.h"

#include <gtest/gtest.h>
#include <limits>

using namespace velkor;

struct ElapsedCase {
    std::int64_t ms;
    const char* seconds;
    const char* minutes;
};

class ElapsedTextTable : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedTextTable, OneDecimalRoundedHalfAwayFromZero) {
    EXPECT_EQ(elapsedSecondsText(GetParam().ms, "."), GetParam().seconds);
    EXPECT_EQ(elapsedMinutesText(GetParam().ms, "."), GetParam().minutes);
}

INSTANTIATE_TEST_SUITE_P(Times, ElapsedTextTable,
                         ::testing::Values(ElapsedCase{0, "0.0", "0.0"}, ElapsedCase{49, "0.0", "0.0"},
                                           ElapsedCase{50, "0.1", "0.0"}, ElapsedCase{83400, "83.4", "1.4"},
                                           ElapsedCase{2999, "3.0", "0.0"}, ElapsedCase{3000, "3.0", "0.1"},
                                           ElapsedCase{3600000, "3600.0", "60.0"}));

TEST(ElapsedText, DecimalSeparatorFollowsTheSettingRule) {
    EXPECT_EQ(elapsedSecondsText(83400, ","), "83,4");
    // A separator of two characters falls back to the point, while an empty one is obeyed and
    // joins the digits.
    EXPECT_EQ(elapsedSecondsText(83400, "::"), "83.4");
    EXPECT_EQ(elapsedSecondsText(83400, ""), "834");
}

struct FixedCase {
    std::int64_t value;
    const char* text;
};

class FixedGroupsTable : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedGroupsTable, TwelvePlacesInFourGroups) {
    EXPECT_EQ(fixedGroupsText(GetParam().value), GetParam().text);
}

// Three spaces always part the four groups, so empty leading groups leave their spaces: 1000 has
// two before it. Past twelve digits the first group grows, and a minus sign comes before the
// spaces.
INSTANTIATE_TEST_SUITE_P(Totals, FixedGroupsTable,
                         ::testing::Values(FixedCase{0, "   "}, FixedCase{1, "   1"},
                                           FixedCase{999, "   999"}, FixedCase{1000, "  1 000"},
                                           FixedCase{123456, "  123 456"}, FixedCase{1234567, " 1 234 567"},
                                           FixedCase{999999999999LL, "999 999 999 999"},
                                           FixedCase{1000000000000LL, "1000 000 000 000"},
                                           FixedCase{-1, "-   1"}, FixedCase{-1234, "-  1 234"}));

TEST(GroupThousands, NegativeAndExtremeValues) {
    EXPECT_EQ(groupThousands(-1234567, ","), "-1,234,567");
    // The magnitude is one more than the type can hold, so plain negation would overflow.
    EXPECT_EQ(groupThousands(std::numeric_limits<std::int64_t>::min(), ","), "-9,223,372,036,854,775,808");
}

struct DisplayNameCase {
    std::string name;
    std::string shown;
};
class DisplayNameTable : public ::testing::TestWithParam<DisplayNameCase> {};

TEST_P(DisplayNameTable, OneLineAndReadBackByAShell) {
    EXPECT_EQ(displayName(GetParam().name), GetParam().shown);
}

// A name of printable UTF-8 stays as it is, even with spaces or a quote. One control character or
// invalid byte makes the whole name quoted, with the odd bytes in octal or as \n: E9 is 3*64 + 5*8
// + 1, so \351.
INSTANTIATE_TEST_SUITE_P(
    Names, DisplayNameTable,
    ::testing::Values(DisplayNameCase{"disc (11).gi", "disc (11).gi"},
                      DisplayNameCase{"/img/d\xC3\xA9j\xC3\xA0 vu.iso", "/img/d\xC3\xA9j\xC3\xA0 vu.iso"},
                      DisplayNameCase{"it's.iso", "it's.iso"}, DisplayNameCase{"a\nb", "'a'$'\\n''b'"},
                      DisplayNameCase{"\ttab", "$'\\t''tab'"}, DisplayNameCase{"end\r", "'end'$'\\r'"},
                      DisplayNameCase{"l\xE9gacy", "'l'$'\\351''gacy'"},
                      DisplayNameCase{"two\n\x01", "'two'$'\\n\\001'"},
                      DisplayNameCase{"it's\n", "'it'\\''s'$'\\n'"},
                      // An overlong '/' and a lone surrogate are not UTF-8 either.
                      DisplayNameCase{"x\xC0\xAF", "'x'$'\\300\\257'"},
                      DisplayNameCase{"\xED\xA0\x80", "$'\\355\\240\\200'"}));

TEST(ByteCountText, OneByteIsSingular) {
    EXPECT_EQ(byteCountText(1, ","), "1 byte");
    EXPECT_EQ(byteCountText(0, ","), "0 bytes");
    EXPECT_EQ(byteCountText(1234567, ","), "1,234,567 bytes");
}
