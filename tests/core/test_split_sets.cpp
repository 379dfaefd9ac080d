// Split sets named as common tools name them, found whole from any member, in number order.
#include "core/sets/split_sets.h"
#include "temp_dir.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using velkor::findSplitSet;
using velkor::SplitScheme;
using velkor::suffixPositions;
using velkor::testing::TempDir;

void touch(const TempDir& dir, const std::string& name) {
    std::ofstream(dir.file(name)) << name;
}

struct PositionCase {
    const char* label;
    std::vector<std::string> suffixes;
    std::optional<std::vector<std::uint64_t>> positions;
};

class SuffixPositions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(SuffixPositions, FollowTheToolsNumbering) {
    EXPECT_EQ(suffixPositions(GetParam().suffixes), GetParam().positions);
}

INSTANTIATE_TEST_SUITE_P(
    Writings, SuffixPositions,
    ::testing::Values(PositionCase{"Letters", {"ab", "aa", "ba"}, {{1, 0, 26}}},
                      PositionCase{"ThreeLetters", {"aaa", "aab", "zzz"}, {{0, 1, 17575}}},
                      PositionCase{"Digits", {"000", "001", "999"}, {{0, 1, 999}}},
                      PositionCase{"NumbersThatGrow", {"999", "1000", "001"}, {{999, 1000, 1}}},
                      PositionCase{"PartNumbers", {"1", "2", "10"}, {{1, 2, 10}}},
                      PositionCase{
                          "SplitWidensLetters", {"yz", "zaaa", "zaab", "zzaaaa"}, {{649, 650, 651, 17550}}},
                      PositionCase{"SplitWidensDigits", {"89", "9000", "9001"}, {{89, 90, 91}}},
                      PositionCase{"MixedLetterWidths", {"aa", "aaa"}, std::nullopt},
                      PositionCase{"LeadingZeroPastTheWidth", {"001", "0002"}, std::nullopt},
                      PositionCase{"OneNumberTwice", {"1", "01", "2"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

struct SchemeCase {
    const char* label;
    SplitScheme scheme;
    std::vector<std::string> members; // in order
    std::string output;               // file name, empty for none
};

class SplitSetFound : public ::testing::TestWithParam<SchemeCase> {};

// Given its first, a middle or its last member, the whole set comes back first to last.
TEST_P(SplitSetFound, FromAnyMemberInNumberOrder) {
    const SchemeCase& scheme = GetParam();
    TempDir dir;
    for (const std::string& name : scheme.members)
        touch(dir, name);
    touch(dir, "notes.txt");
    std::vector<std::string> expected;
    for (const std::string& name : scheme.members)
        expected.push_back(dir.file(name));
    for (const std::size_t given : {std::size_t{0}, scheme.members.size() / 2, scheme.members.size() - 1}) {
        const auto search = findSplitSet(dir.file(scheme.members[given]));
        ASSERT_TRUE(search.set) << scheme.members[given] << ": " << search.refusal;
        EXPECT_EQ(search.set->scheme, scheme.scheme);
        EXPECT_EQ(search.set->members, expected);
        EXPECT_EQ(search.set->defaultOutput, scheme.output.empty() ? std::string() : dir.file(scheme.output));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, SplitSetFound,
    ::testing::Values(
        SchemeCase{"SevenZip",
                   SplitScheme::NumberedExtension,
                   {"disc.iso.001", "disc.iso.002", "disc.iso.003"},
                   "disc.iso"},
        SchemeCase{"SplitDigits",
                   SplitScheme::NumberedExtension,
                   {"disc.iso.00", "disc.iso.01", "disc.iso.02"},
                   "disc.iso"},
        SchemeCase{"SplitLetters",
                   SplitScheme::LetteredExtension,
                   {"disc.iso.aa", "disc.iso.ab", "disc.iso.ac"},
                   "disc.iso"},
        SchemeCase{"SplitDefault", SplitScheme::SplitDefault, {"xaa", "xab", "xac", "xad"}, ""},
        SchemeCase{"SplitDefaultDigits", SplitScheme::SplitDefault, {"x00", "x01"}, ""},
        SchemeCase{"PartBefore",
                   SplitScheme::PartBeforeExtension,
                   {"disc.part1.iso", "disc.part2.iso", "disc.part3.iso", "disc.part4.iso", "disc.part5.iso",
                    "disc.part6.iso", "disc.part7.iso", "disc.part8.iso", "disc.part9.iso",
                    "disc.part10.iso"},
                   "disc.iso"},
        SchemeCase{"PartBeforePadded",
                   SplitScheme::PartBeforeExtension,
                   {"disc.part01.iso", "disc.part02.iso"},
                   "disc.iso"},
        SchemeCase{
            "PartExtension", SplitScheme::PartExtension, {"disc.iso.part1", "disc.iso.part2"}, "disc.iso"},
        SchemeCase{
            "PartLetters", SplitScheme::PartLetters, {"disc.iso.part-aa", "disc.iso.part-ab"}, "disc.iso"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SplitSets, AThousandMembersInNumberOrder) {
    TempDir dir;
    std::vector<std::string> expected;
    for (int i = 1; i <= 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "big.iso.%03d", i);
        touch(dir, name);
        expected.push_back(dir.file(name));
    }
    const auto search = findSplitSet(dir.file("big.iso.500"));
    ASSERT_TRUE(search.set) << search.refusal;
    EXPECT_EQ(search.set->members, expected);
}

struct RefusalCase {
    const char* label;
    std::vector<std::string> files;
    std::string given;
    std::vector<std::string> said;
};

class SplitSetRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SplitSetRefused, NamesWhatIsWrong) {
    TempDir dir;
    for (const std::string& name : GetParam().files)
        touch(dir, name);
    const auto search = findSplitSet(dir.file(GetParam().given));
    EXPECT_FALSE(search.set);
    for (const std::string& text : GetParam().said)
        EXPECT_THAT(search.refusal, HasSubstr(text));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SplitSetRefused,
    ::testing::Values(
        RefusalCase{"Gap",
                    {"disc.iso.001", "disc.iso.002", "disc.iso.003", "disc.iso.005"},
                    "disc.iso.001",
                    {"disc.iso.004", "this member is missing", "disc.iso.005"}},
        RefusalCase{"FirstMissing",
                    {"disc.iso.002", "disc.iso.003"},
                    "disc.iso.003",
                    {"disc.iso.001", "first member is missing", "disc.iso.002"}},
        RefusalCase{"SplitsFirstMissing", {"disc.iso.01", "disc.iso.02"}, "disc.iso.02", {"disc.iso.00"}},
        RefusalCase{"LettersFirstMissing", {"xab", "xac"}, "xab", {"/xaa: ", "first member"}},
        RefusalCase{"TwoSchemesForOneStem",
                    {"disc.iso.001", "disc.iso.002", "disc.iso.aa", "disc.iso.ab"},
                    "disc.iso.002",
                    {"two split sets", "numbered extension", "lettered extension", "disc.iso.a"}},
        RefusalCase{"PartsAndNumbersForOneImage",
                    {"disc.part1.iso", "disc.part2.iso", "disc.iso.001", "disc.iso.002"},
                    "disc.part2.iso",
                    {"two split sets", "disc.iso.00"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Names that merely look like members, alone in their folder, are left for the caller to take as files.
TEST(SplitSets, ALoneLookalikeIsNoSet) {
    TempDir dir;
    for (const char* name : {"notes.md", "disc.gi", "archive.tar.gz", "photo.2024", "disc.iso"})
        touch(dir, name);
    for (const char* name : {"notes.md", "disc.gi", "archive.tar.gz", "photo.2024", "disc.iso"}) {
        const auto search = findSplitSet(dir.file(name));
        EXPECT_FALSE(search.isMember()) << name << ": " << search.refusal;
    }
}

} // namespace
