#include "core/input_list.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace velkor;
using velkor::testing::TempDir;
using velkor::testing::writeFile;

class InputListTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("a.iso"), std::string(100, 'a'));
        writeFile(dir.file("b.iso"), std::string(50, 'b'));
    }
    TempDir dir;
    std::vector<std::string> files;
    std::int64_t total = 0;
};

TEST_F(InputListTest, EachFileIsMeasuredWhenAddedAndWhenRemovedAndMissingOnesCountMinusOne) {
    appendInput(files, total, dir.file("a.iso"));
    appendInput(files, total, dir.file("b.iso"));
    EXPECT_EQ(files, (std::vector<std::string>{dir.file("a.iso"), dir.file("b.iso")}));
    EXPECT_EQ(total, 150);
    EXPECT_EQ(manualTotalText(total), "Total Size :    150 bytes");

    appendInput(files, total, dir.file("gone.iso"));
    EXPECT_EQ(total, 149);
    // Removing it subtracts -1 again: the total is never corrected afterwards.
    EXPECT_TRUE(removeInput(files, total, 2));
    EXPECT_EQ(total, 150);

    writeFile(dir.file("a.iso"), std::string(10, 'a'));
    EXPECT_TRUE(removeInput(files, total, 0));
    EXPECT_EQ(total, 140);
    EXPECT_FALSE(removeInput(files, total, 5));
    EXPECT_EQ(files, std::vector<std::string>{dir.file("b.iso")});
}

TEST(InputListMoves, RaiseAndLowerStopAtTheEnds) {
    EXPECT_EQ(raisedIndex(0, 3), 0u);
    EXPECT_EQ(raisedIndex(2, 3), 1u);
    EXPECT_EQ(loweredIndex(2, 3), 2u);
    EXPECT_EQ(loweredIndex(0, 3), 1u);
    EXPECT_EQ(loweredIndex(0, 1), 0u);
}

TEST(InputListDuplicates, TheFirstEqualEntryIgnoringCaseIsReported) {
    const std::vector<std::string> files{"/x/a.iso", "/x/b.iso", "/x/A.ISO"};
    EXPECT_EQ(findDuplicate(files, "/X/A.iso"), 0u);
    EXPECT_EQ(findDuplicate(files, "/x/c.iso"), std::nullopt);
    EXPECT_EQ(findDuplicate(files, "/x/A.iso", [](std::string_view a, std::string_view b) { return a == b; }),
              std::nullopt);
    EXPECT_EQ(duplicateQuestion("/x/a.iso"),
              "This file is already in the list :\r\n/x/a.iso\r\nDo you still wish to add it ?");
}

TEST(InputListTotal, ZeroTotalShowsThreeSpaces) {
    EXPECT_EQ(manualTotalText(0), "Total Size :     bytes");
}
