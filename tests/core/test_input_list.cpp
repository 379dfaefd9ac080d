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
        writeFile(dir.file("c.iso"), std::string(7, 'c'));
    }
    TempDir dir;
    InputList list;
};

TEST_F(InputListTest, AppendMeasuresEachFileAndMissingOnesCountMinusOne) {
    list.append(dir.file("a.iso"));
    list.append(dir.file("b.iso"));
    EXPECT_EQ(list.files(), (std::vector<std::string>{dir.file("a.iso"), dir.file("b.iso")}));
    EXPECT_EQ(list.totalSize(), 150);
    EXPECT_EQ(list.totalText(), "Total Size :    150 bytes");

    list.append(dir.file("gone.iso"));
    EXPECT_EQ(list.totalSize(), 149);
    // Removing it subtracts -1 again: the total is never corrected afterwards.
    EXPECT_TRUE(list.remove(2));
    EXPECT_EQ(list.totalSize(), 150);
}

TEST_F(InputListTest, RemoveSubtractsTheSizeMeasuredNow) {
    list.append(dir.file("a.iso"));
    list.append(dir.file("b.iso"));
    writeFile(dir.file("a.iso"), std::string(10, 'a'));
    EXPECT_TRUE(list.remove(0));
    EXPECT_EQ(list.totalSize(), 140);
    EXPECT_FALSE(list.remove(5));
    EXPECT_EQ(list.files(), std::vector<std::string>{dir.file("b.iso")});
}

TEST_F(InputListTest, RaiseAndLowerStopAtTheEnds) {
    for (auto n : {"a.iso", "b.iso", "c.iso"})
        list.append(dir.file(n));
    EXPECT_EQ(list.raise(0), 0u);
    EXPECT_EQ(list.lower(2), 2u);
    EXPECT_EQ(list.raise(2), 1u);
    EXPECT_EQ(list.lower(0), 1u);
    EXPECT_EQ(list.files(),
              (std::vector<std::string>{dir.file("c.iso"), dir.file("a.iso"), dir.file("b.iso")}));
}

TEST_F(InputListTest, DuplicateIsTheFirstEqualEntryIgnoringCase) {
    list.append("/x/a.iso");
    list.append("/x/b.iso");
    list.append("/x/A.ISO");
    EXPECT_EQ(list.findDuplicate("/X/A.iso"), 0u);
    EXPECT_EQ(list.findDuplicate("/x/c.iso"), std::nullopt);
    EXPECT_EQ(duplicateQuestion("/x/a.iso"),
              "This file is already in the list :\r\n/x/a.iso\r\nDo you still wish to add it ?");

    InputList exact([](std::string_view a, std::string_view b) { return a == b; });
    exact.append("/x/a.iso");
    EXPECT_EQ(exact.findDuplicate("/x/A.iso"), std::nullopt);
}

TEST_F(InputListTest, ClearStartsFromZero) {
    list.append(dir.file("a.iso"));
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.totalSize(), 0);
    EXPECT_EQ(list.totalText(), "Total Size :     bytes");
}
