#include "core/gi_parts.h"

#include "temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace velkor;
using velkor::testing::TempDir;
using velkor::testing::writeFile;

struct BaseNameCase {
    const char* path;
    const char* base;
};

class FileBaseNameTable : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(FileBaseNameTable, DropsOnlyTheLastExtensionOfTheLastComponent) {
    EXPECT_EQ(FileBaseName(GetParam().path), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileBaseNameTable,
                         ::testing::Values(BaseNameCase{"/img/disc.gi", "disc"},
                                           BaseNameCase{"/img/disc.part.gi", "disc.part"},
                                           BaseNameCase{"/img/disc", "disc"}, BaseNameCase{"/img/.gi", ""},
                                           BaseNameCase{"/img.d/disc", "disc"},
                                           BaseNameCase{"disc (11).gi", "disc (11)"}));

TEST(PartFileName, TheOneAfterTheParenthesisIsFixedText) {
    EXPECT_EQ(partFileName("/img/disc.gi", 1), "/img/disc (11).gi");
    EXPECT_EQ(partFileName("/img/disc.gi", 9), "/img/disc (19).gi");
    EXPECT_EQ(partFileName("/img/disc.gi", 10), "/img/disc (110).gi");
    EXPECT_EQ(partFileName("disc.part.gi", 2), "disc.part (12).gi");
}

TEST(ProbeFileSize, SizeOfFilesAndLinksMinusOneForFoldersAndMissingNames) {
    TempDir dir;
    writeFile(dir.file("a"), std::string(700, 'x'));
    writeFile(dir.file("empty"), "");
    std::filesystem::create_symlink(dir.file("a"), dir.file("link"));
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_EQ(ProbeFileSize(dir.file("a")), 700);
    EXPECT_EQ(ProbeFileSize(dir.file("empty")), 0);
    EXPECT_EQ(ProbeFileSize(dir.file("link")), 700);
    EXPECT_EQ(ProbeFileSize(dir.file("folder")), -1);
    EXPECT_EQ(ProbeFileSize(dir.file("missing")), -1);
}

TEST(FindGiParts, FindsPartsInNumberOrderUntilTheFirstMissingOne) {
    TempDir dir;
    // The main file need not exist; part 13 ends the set, so part 14 is never looked at.
    writeFile(dir.file("disc (11).gi"), std::string(700, 'a'));
    writeFile(dir.file("disc (12).gi"), std::string(300, 'b'));
    writeFile(dir.file("disc (14).gi"), std::string(5, 'c'));
    const PartSet set = FindGiParts(dir.file("disc.gi"));
    EXPECT_EQ(set.files, (std::vector<std::string>{dir.file("disc (11).gi"), dir.file("disc (12).gi")}));
    EXPECT_EQ(set.partCount(), 2u);
    EXPECT_EQ(set.totalSize, 1000);
}

TEST(FindGiParts, TenthPartIsOneHundredTenAndMoreThan255PartsAreAllFound) {
    TempDir dir;
    const int parts = 300;
    for (int n = 1; n <= parts; ++n)
        writeFile(partFileName(dir.file("big.gi"), n), n == 10 ? "ten" : "");
    writeFile(dir.file("big (10).gi"), "wrong");
    const PartSet set = FindGiParts(dir.file("big.gi"));
    ASSERT_EQ(set.partCount(), static_cast<std::size_t>(parts));
    EXPECT_EQ(set.files[8], dir.file("big (19).gi"));
    EXPECT_EQ(set.files[9], dir.file("big (110).gi"));
    EXPECT_EQ(set.files[299], dir.file("big (1300).gi"));
    EXPECT_EQ(set.totalSize, 3);
}

TEST(FindGiParts, FolderWithAPartNameAndAPartChosenAsMainFindNothing) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("disc (11).gi"));
    EXPECT_EQ(FindGiParts(dir.file("disc.gi")).partCount(), 0u);

    TempDir other;
    writeFile(other.file("disc (11).gi"), "x");
    writeFile(other.file("disc (12).gi"), "y");
    EXPECT_EQ(FindGiParts(other.file("disc (11).gi")).partCount(), 0u);
    EXPECT_EQ(FindGiParts(other.path().string() + "/missing-folder/disc.gi").partCount(), 0u);
}

TEST(FindGiParts, SeveralDotsAndEmptyPartsCount) {
    TempDir dir;
    writeFile(dir.file("disc.part (11).gi"), "");
    writeFile(dir.file("disc.part (12).gi"), "12");
    const PartSet set = FindGiParts(dir.file("disc.part.gi"));
    EXPECT_EQ(set.partCount(), 2u);
    EXPECT_EQ(set.totalSize, 2);
}

TEST(ResultTexts, FoundAndNotFound) {
    EXPECT_EQ(partCountText(2), "Part Found : 2");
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

TEST(PartBeyondGap, FindsTheLowestPartPastTheFirstMissingNumber) {
    TempDir dir;
    for (int n : {1, 2, 3, 4, 6, 10, 7})
        writeFile(partFileName(dir.file("disc.gi"), n), "x");
    // Not parts of this set: a leading zero, another base name, a folder, no number at all.
    writeFile(dir.file("disc (105).gi"), "x");
    writeFile(dir.file("other (19).gi"), "x");
    std::filesystem::create_directory(dir.file("disc (15).gi"));
    writeFile(dir.file("disc (1).gi"), "x");

    const PartSet set = FindGiParts(dir.file("disc.gi"));
    ASSERT_EQ(set.partCount(), 4u);
    EXPECT_EQ(partBeyondGap(dir.file("disc.gi"), set.partCount()), dir.file("disc (16).gi"));

    TempDir whole;
    for (int n = 1; n <= 12; ++n)
        writeFile(partFileName(whole.file("disc.gi"), n), "x");
    EXPECT_EQ(partBeyondGap(whole.file("disc.gi"), 12), std::nullopt);
    EXPECT_EQ(partBeyondGap(whole.path().string() + "/missing/disc.gi", 0), std::nullopt);
}
