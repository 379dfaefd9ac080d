/*
 * Pins the exact wording shown about the files to join: the lines for found parts, the byte totals
 * and the questions about the manual list. Texts are compared whole, so capitals, blanks and \r\n
 * line ends count. The grouped totals run from a table of cases, and the question about order is
 * built from what partsOutOfOrder returns for the same list.
 */
#include "Main/Wording.h"
#include "core/sets/input_list.h"

#include <gtest/gtest.h>

using namespace velkor;

TEST(DiscoveryTexts, FoundAndNotFound) {
    EXPECT_EQ(partCountText(2), "Part Found : 2");
    // A count of 0 is expected with a small f in "found", a count of 2 with a capital one.
    EXPECT_EQ(partCountText(0), "Part found : 0");
    EXPECT_EQ(validityText(300), "Valid File : YES");
    EXPECT_EQ(validityText(0), "Valid File : NO");
}

struct TotalCase {
    std::int64_t total;
    const char* separatorSetting;
    const char* text;
};

class TotalSizeTextTable : public ::testing::TestWithParam<TotalCase> {};

TEST_P(TotalSizeTextTable, GroupsByThreeWithTheLocaleSeparator) {
    EXPECT_EQ(totalSizeText(GetParam().total, GetParam().separatorSetting), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Separators, TotalSizeTextTable,
    ::testing::Values(TotalCase{1000, ",", "Total Size : 1,000 bytes."},
                      TotalCase{1234567, ",", "Total Size : 1,234,567 bytes."},
                      TotalCase{999, ",", "Total Size : 999 bytes."},
                      TotalCase{0, ",", "Total Size : 0 bytes."},
                      TotalCase{1234567, ".", "Total Size : 1.234.567 bytes."},
                      TotalCase{1234567, "", "Total Size : 1234567 bytes."},
                      TotalCase{1234567, "ab", "Total Size : 1,234,567 bytes."},
                      TotalCase{1234567, "\u202f", "Total Size : 1\u202f234\u202f567 bytes."},
                      TotalCase{5000000000LL, " ", "Total Size : 5 000 000 000 bytes."}));

TEST(ManualTotalText, GroupsTheTotalInTheFixedPicture) {
    EXPECT_EQ(manualTotalText(150), "Total Size :    150 bytes");
    // Zero shows no digit, but the four blanks before the number and the one after it stay, five
    // in a row.
    EXPECT_EQ(manualTotalText(0), "Total Size :     bytes");
}

TEST(ManualListQuestions, TheDuplicateIsNamed) {
    EXPECT_EQ(duplicateQuestion("/x/a.iso"),
              "This file is already in the list :\r\n/x/a.iso\r\nDo you still wish to add it ?");
}

TEST(ManualListQuestions, TheSetAndBothPartsOutOfOrderAreNamed) {
    struct Case {
        std::vector<std::string> files;
        const char* question;
    };
    // In the first list the numbers of "a" rise through 11, 12 and 110 with other files in
    // between, so only "b", with 11 after 13, is named. The questions give file names without
    // their folder.
    const Case cases[] = {
        {{"/d/a (11).gi", "/d/x.bin", "/d/a (12).gi", "/d/b (13).gi", "/d/b (11).gi", "/d/a (110).gi"},
         "The parts of \"b\" are not in number order: \"b (11).gi\" comes after \"b (13).gi\".\r\nJoined in "
         "this order, they give a scrambled image.\r\nContinue anyway ?"},
        {{"/d/disc.iso.001", "/d/disc.iso.003", "/d/disc.iso.002"},
         "The parts of \"disc.iso\" are not in number order: \"disc.iso.002\" comes after "
         "\"disc.iso.003\".\r\nJoined in this order, they give a scrambled image.\r\nContinue anyway ?"},
    };
    for (const Case& c : cases) {
        const auto found = partsOutOfOrder(c.files);
        // Ends the test before *found is read when the list was taken to be in order.
        ASSERT_TRUE(found) << c.question;
        EXPECT_EQ(partsOutOfOrderQuestion(c.files, *found), c.question);
    }
}
