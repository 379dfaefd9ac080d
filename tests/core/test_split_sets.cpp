// Split sets named as common tools name them, found whole from any member, in number order.
#include "core/sets/split_sets.h"
#include "temp_dir.h"

#include <algorithm>
#include <fnmatch.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using velkor::findSplitSet;
using velkor::SplitScheme;
using velkor::suffixPositions;
using velkor::testing::TempDir;

// The content is the file's own name, so names of equal length give files of equal size; among
// split's own names a shorter member would end the set. The stream is a temporary, closed at the
// end of the statement, so the bytes are written before a search looks at the folder.
void touch(const TempDir& dir, const std::string& name) {
    std::ofstream(dir.file(name)) << name;
}

// Opening an ofstream truncates what was there, so a second call for the same name replaces the
// first size, which the short-member test relies on.
void write(const TempDir& dir, const std::string& name, std::size_t size) {
    std::ofstream(dir.file(name)) << std::string(size, 'v');
}

struct PositionCase {
    // Becomes the last part of the test's name, where GoogleTest takes only letters, digits and
    // underscores, and no two cases of a table may share one.
    const char* label;
    std::vector<std::string> suffixes;
    // One position for each suffix, in the order the suffixes are given and not sorted; nullopt
    // where they cannot belong to one numbering.
    std::optional<std::vector<std::uint64_t>> positions;
};

class SuffixPositions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(SuffixPositions, FollowTheToolsNumbering) {
    EXPECT_EQ(suffixPositions(GetParam().suffixes), GetParam().positions);
}

// Letters count in base 26 with a as 0: "ba" is 26 and "zzz" is 25*676 + 25*26 + 25 = 17575.
// Two-letter names stop at "yz" (24*26 + 25 = 649), so "zaaa" follows as 650; from there to "zyzz"
// are 25*26*26 = 16900 names, which puts "zzaaaa" at 17550. Digits widen likewise, "9000" after
// "89". Plain numbers may outgrow their padding, as "1000" after "999", but "0002" beside "001"
// has a zero too many, and "1" with "01" gives one number twice.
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

// One scheme with a complete set. The tests index the first, middle and last of the members, so
// the list must not be empty, and its order is the expected result.
struct SchemeCase {
    const char* label;
    SplitScheme scheme;
    std::vector<std::string> members; // in order
    std::string output;               // file name, empty for none
};

// Shared by two tests, so a case added to the table is also tried with sidecars around it, named
// after its output.
class SplitSetFound : public ::testing::TestWithParam<SchemeCase> {};

// Given its first, a middle or its last member, the whole set comes back first to last.
TEST_P(SplitSetFound, FromAnyMemberInNumberOrder) {
    const SchemeCase& scheme = GetParam();
    TempDir dir;
    for (const std::string& name : scheme.members)
        touch(dir, name);
    // An unrelated file in the same folder, which must neither join the members nor stop the
    // search.
    touch(dir, "notes.txt");
    std::vector<std::string> expected;
    for (const std::string& name : scheme.members)
        expected.push_back(dir.file(name));
    // With ten members the indexes are 0, 5 and 9; with two they are 0, 1 and 1, so the last is
    // merely tried twice.
    for (const std::size_t given : {std::size_t{0}, scheme.members.size() / 2, scheme.members.size() - 1}) {
        const auto search = findSplitSet(dir.file(scheme.members[given]));
        // Ends the test when no set came back, as the next lines dereference it.
        ASSERT_TRUE(search.set) << scheme.members[given] << ": " << search.refusal;
        EXPECT_EQ(search.set->scheme, scheme.scheme);
        EXPECT_EQ(search.set->members, expected);
        // An empty output name is compared as it is and not joined to the folder, so a set without
        // a name to offer must say so with an empty string.
        EXPECT_EQ(search.set->defaultOutput, scheme.output.empty() ? std::string() : dir.file(scheme.output));
    }
}

// Numbering may start at 0 or 1: disc.iso.001 and disc.iso.00 are both first members. PartBefore
// runs to ten without padding because by name part10 sorts between part1 and part2, so a plain
// sort of the names fails. The SplitDefault names hold nothing but x and the suffix, which leaves
// no image name, hence the empty output.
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
            "PartLetters", SplitScheme::PartLetters, {"disc.iso.part-aa", "disc.iso.part-ab"}, "disc.iso"},
        SchemeCase{"NumberBefore",
                   SplitScheme::NumberBeforeExtension,
                   {"disc.001.iso", "disc.002.iso", "disc.003.iso"},
                   "disc.iso"},
        SchemeCase{"NumberBeforeSplitDigits",
                   SplitScheme::NumberBeforeExtension,
                   {"disc.00.iso", "disc.01.iso", "disc.02.iso"},
                   "disc.iso"},
        SchemeCase{"LettersBefore",
                   SplitScheme::LettersBeforeExtension,
                   {"disc.aa.iso", "disc.ab.iso", "disc.ac.iso"},
                   "disc.iso"}),
    [](const auto& info) { return std::string(info.param.label); });

// Files that travel with downloaded sets, named after the image or its set, are neither members nor a
// second set, whatever their case.
TEST_P(SplitSetFound, WithTheUsualSidecarsBeside) {
    const SchemeCase& scheme = GetParam();
    TempDir dir;
    for (const std::string& name : scheme.members)
        touch(dir, name);
    // Without an output name the members' prefix x stands in, and the sidecars become x.sfv, x.nfo
    // and so on.
    const std::string image = scheme.output.empty() ? std::string("x") : scheme.output;
    // Cut at the first dot: "disc.iso" gives "disc". "x" has no dot, so find returns npos and
    // substr keeps it whole; image and base are then alike and each sidecar is simply written
    // twice.
    const std::string base = image.substr(0, image.find('.'));
    std::vector<std::string> sidecars;
    // Several endings are bare letters, so disc.iso.sfv has the look of a lettered member. The
    // upper-case and .vol forms check that neither case nor a longer ending changes the answer.
    for (const char* ext :
         {".sfv", ".nfo", ".txt", ".url", ".torrent", ".md5", ".sha1", ".sha256", ".sha512", ".crc", ".par2",
          ".vol0+1.par2", ".vol1+2.PAR2", ".SFV", ".Nfo", ".sig", ".asc"}) {
        sidecars.push_back(image + ext);
        sidecars.push_back(base + ext);
    }
    // The checksum of a single member, such as disc.iso.001.md5: it begins with a whole member
    // name without being a member.
    sidecars.push_back(scheme.members.front() + ".md5");
    for (const std::string& name : sidecars)
        touch(dir, name);
    std::vector<std::string> expected;
    for (const std::string& name : scheme.members)
        expected.push_back(dir.file(name));
    for (const std::string& given : {scheme.members.front(), scheme.members.back()}) {
        const auto search = findSplitSet(dir.file(given));
        ASSERT_TRUE(search.set) << given << ": " << search.refusal;
        EXPECT_EQ(search.set->members, expected);
    }
    for (const std::string& name : sidecars) {
        // Now the sidecar itself is the file given. isMember() is asked because set is empty after
        // a refusal too, and would not tell the two apart.
        const auto search = findSplitSet(dir.file(name));
        EXPECT_FALSE(search.isMember()) << name << ": " << search.refusal;
    }
}

TEST(SplitSets, AThousandMembersInNumberOrder) {
    TempDir dir;
    std::vector<std::string> expected;
    for (int i = 1; i <= 1000; ++i) {
        char name[32];
        // The width is a minimum: names run from 001 to 999 and then to 1000, one digit wider. By
        // name big.iso.1000 would sort between 100 and 101, so the order must come from the
        // number.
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
    // Pieces that must each occur in the refusal, in no particular order. The message holds the
    // path of the temporary folder, so it is not compared whole; a piece starting with "/" pins
    // where a file name begins.
    std::vector<std::string> said;
};

class SplitSetRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SplitSetRefused, NamesWhatIsWrong) {
    TempDir dir;
    for (const std::string& name : GetParam().files)
        touch(dir, name);
    const auto search = findSplitSet(dir.file(GetParam().given));
    EXPECT_FALSE(search.set);
    EXPECT_FALSE(search.refusal.empty());
    for (const std::string& text : GetParam().said)
        EXPECT_THAT(search.refusal, HasSubstr(text));
}

// The first number expected differs with the width: 002 and 003 lack 001, while 01 and 02 lack 00.
// For a gap the message names both the missing member and the one found beyond it. Pieces such as
// "disc.iso.a" leave open which member of the other set is shown. Volumes such as movie.r00 and
// game.z01 are refused even when alone, and the advice names the file to open: movie.r00 leads to
// movie.rar, present or not, and part2 to part1. A name with spaces comes back in quotes.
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
                    {"two split sets", "disc.iso.00"}},
        RefusalCase{"NumbersBeforeAndAfterTheExtension",
                    {"disc.001.iso", "disc.002.iso", "disc.iso.001", "disc.iso.002"},
                    "disc.002.iso",
                    {"two split sets", "number before the extension (disc.001.iso)", "numbered extension"}},
        RefusalCase{"TwoNumberWidths",
                    {"disc.iso.01", "disc.iso.02", "disc.iso.001", "disc.iso.002"},
                    "disc.iso.002",
                    {"do not make one numbering"}},
        RefusalCase{
            "TwoLetterWidths",
            {"disc.iso.aa", "disc.iso.ab", "disc.iso.aaa", "disc.iso.aab"},
            "disc.iso.ab",
            {"two split sets", "lettered extension (disc.iso.aa), letters and", "(disc.iso.aa), 3 letters"}},
        RefusalCase{
            "RarParts",
            {"movie.part1.rar", "movie.part2.rar", "movie.part3.rar"},
            "movie.part2.rar",
            {"/movie.part2.rar: a RAR volume; RAR volumes are not pieces of one file: joined end to end "
             "they are no archive. Extract them with 7z x ",
             "/movie.part1.rar or unrar x ", "/movie.part1.rar"}},
        RefusalCase{"RarPartsPadded",
                    {"Movie.Part01.RAR", "Movie.Part02.RAR"},
                    "Movie.Part01.RAR",
                    {"Movie.Part01.RAR: a RAR volume", "/Movie.Part01.RAR or unrar x "}},
        RefusalCase{"OldStyleRar",
                    {"movie.rar", "movie.r00", "movie.r01"},
                    "movie.rar",
                    {"/movie.rar: a RAR volume", "7z x ", "/movie.rar or unrar x "}},
        RefusalCase{"OldStyleRarVolumeAlone",
                    {"movie.r00"},
                    "movie.r00",
                    {"/movie.r00: a RAR volume", "/movie.rar or unrar x "}},
        RefusalCase{"RarVolumeWithSpacesInItsName",
                    {"my movie.r00"},
                    "my movie.r00",
                    {"/my movie.r00: a RAR volume", "/my movie.rar' or unrar x '"}},
        RefusalCase{
            "SplitZip",
            {"game.z01", "game.z02", "game.zip"},
            "game.z02",
            {"/game.z02: a volume of a split zip archive (game.z01 … game.zip); joined end to end it is "
             "no zip archive. Rejoin it with zip -s 0 ",
             "/game.zip --out ", "/game-whole.zip, or extract it with 7z x ", "/game.zip"}},
        RefusalCase{"SplitZipLastVolume",
                    {"game.z01", "game.zip"},
                    "game.zip",
                    {"/game.zip: a volume of a split zip archive"}},
        RefusalCase{"SplitZipVolumeAlone", {"game.z01"}, "game.z01", {"/game.z01: a volume of a split zip"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Names that merely look like members, alone in their folder, are left for the caller to take as files.
TEST(SplitSets, ALoneLookalikeIsNoSet) {
    TempDir dir;
    // movie.rar and game.zip count as plain archives here, since no .r00 or .z01 lies beside them;
    // with such neighbours the refusal table treats the same names as volumes. Others have an
    // ending that fits a scheme, such as the gz of archive.tar.gz, but no neighbour that continues
    // it.
    const char* const names[] = {
        "notes.md", "disc.gi",        "disc (11).gi",  "archive.tar.gz", "photo.2024", "photo.2024.jpg",
        "disc.iso", "linux-6.01.iso", "report.aa.pdf", "movie.rar",      "game.zip",   "disc.iso.sfv",
    };
    // Creates the whole folder before the first search, so each name is judged with the others as
    // neighbours.
    for (const char* name : names)
        touch(dir, name);
    for (const char* name : names) {
        const auto search = findSplitSet(dir.file(name));
        EXPECT_FALSE(search.isMember()) << name << ": " << search.refusal;
    }
}

// Beside a set of two letters, words of other widths are files of their own: neither members nor a refusal.
TEST(SplitSets, LettersOfAnotherWidthAreOtherFiles) {
    TempDir dir;
    // Two sets share the folder, each with suffixes of two letters. bak, old and orig have three
    // or four letters, and xmas and xorg are x with three, so none has the width of the set it
    // resembles.
    for (const char* name : {"disc.iso.aa", "disc.iso.ab", "disc.iso.ac", "disc.iso.bak", "disc.iso.old",
                             "disc.iso.orig", "xaa", "xab", "xmas", "xorg"})
        touch(dir, name);
    const auto search = findSplitSet(dir.file("disc.iso.ab"));
    ASSERT_TRUE(search.set) << search.refusal;
    EXPECT_EQ(search.set->members, (std::vector<std::string>{dir.file("disc.iso.aa"), dir.file("disc.iso.ab"),
                                                             dir.file("disc.iso.ac")}));
    const auto split = findSplitSet(dir.file("xab"));
    ASSERT_TRUE(split.set) << split.refusal;
    EXPECT_EQ(split.set->members, (std::vector<std::string>{dir.file("xaa"), dir.file("xab")}));
    for (const char* name : {"disc.iso.bak", "disc.iso.old", "xmas"})
        EXPECT_FALSE(findSplitSet(dir.file(name)).isMember()) << name;
}

// Members of letters named in runs: split's widened names follow "yz", and split -a 3 writes "asc", the
// extension of a signature, after "asb".
TEST(SplitSets, RunsOfLettersKeepEveryMember) {
    // "aa" to "yz" are 650 names, and "zaaa" and "zaab" make 652, so the first run crosses the
    // widening. The second ends exactly at "asc", whose position from zero is 18*26 + 2 = 470.
    const struct {
        const char* first;
        std::size_t count;
        // Printed when the members differ, to tell which run failed; it does not steer the loop.
        std::size_t width;
    } runs[] = {{"aa", 652, 2}, {"aaa", 471, 3}};
    for (const auto& run : runs) {
        TempDir dir;
        std::vector<std::string> expected;
        std::string suffix = run.first;
        for (std::size_t i = 0; i < run.count; ++i) {
            touch(dir, "disc.iso." + suffix);
            expected.push_back(dir.file("disc.iso." + suffix));
            // Plain counting would go from "yz" to "za", which is not split's order.
            if (suffix == "yz")
                suffix = "zaaa";
            else
                for (std::size_t at = suffix.size(); at-- > 0 && ++suffix[at] > 'z';)
                    suffix[at] = 'a';
        }
        // In the three-letter run these endings are as wide as the members' and lie past "asc", so
        // they must be known as sidecars and not be reported as the far side of a gap.
        for (const char* sidecar : {"disc.iso.sfv", "disc.iso.nfo", "disc.iso.txt"})
            touch(dir, sidecar);
        // These are full paths already, so they go to the search without dir.file.
        for (const std::string& given : {expected.front(), expected.back()}) {
            const auto search = findSplitSet(given);
            ASSERT_TRUE(search.set) << given << ": " << search.refusal;
            EXPECT_EQ(search.set->members, expected) << run.width;
        }
    }
    // A widened name counts towards the two-letter set it continues, although it has four letters
    // itself.
    EXPECT_EQ(velkor::setWidthOf("zaaa"), 2u);
}

// split writes every member as large as the first but the last, so a shorter member ends a set of its own
// names, and a word of its letters past a gap ("xml") is a file of its own. Where the member before the gap
// is as large as the others, the gap stays a gap.
TEST(SplitSets, AShortMemberEndsSplitsOwnNames) {
    TempDir dir;
    for (const char* name : {"xaa", "xab", "xac"})
        write(dir, name, 64);
    // Smaller than the 64 bytes of the first member, so the set ends here.
    write(dir, "xad", 9);
    // "ml" is a valid two-letter suffix at position 12*26 + 11 = 323, far past xad at 3. Only the
    // short xad keeps it from being a member after a gap.
    write(dir, "xml", 200);
    const std::vector<std::string> expected{dir.file("xaa"), dir.file("xab"), dir.file("xac"),
                                            dir.file("xad")};
    for (const char* given : {"xaa", "xad"}) {
        const auto search = findSplitSet(dir.file(given));
        ASSERT_TRUE(search.set) << given << ": " << search.refusal;
        EXPECT_EQ(search.set->members, expected);
    }
    EXPECT_FALSE(findSplitSet(dir.file("xml")).isMember());

    // Replaces the nine bytes with 64. With no short member left nothing marks the end, and xml
    // now shows that names in between are missing.
    write(dir, "xad", 64);
    // xml was a file of its own a moment ago; now it gets the same refusal as xaa.
    for (const char* given : {"xaa", "xml"}) {
        const auto search = findSplitSet(dir.file(given));
        EXPECT_FALSE(search.set) << given;
        EXPECT_THAT(search.refusal, HasSubstr("/xae: this member is missing, but "));
        EXPECT_THAT(search.refusal, HasSubstr("/xml exists"));
    }
}

} // namespace

namespace {

using velkor::memberPatterns;
using velkor::schemeMembersOf;

// fnmatch returns 0 for a match and, with no flags, compares the whole name with regard to case.
// An empty pattern list gives false.
bool matchesOneOf(const std::vector<std::string>& patterns, const std::string& name) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return ::fnmatch(p.c_str(), name.c_str(), 0) == 0; });
}

struct PatternCase {
    const char* name;
    SplitScheme scheme;
    // Read as text only: no files are made for these names.
    std::vector<std::string> members;
};

class MemberPatterns : public ::testing::TestWithParam<PatternCase> {};

// Each example is a member by the scheme's own reading, and a pattern of that scheme offers it.
TEST_P(MemberPatterns, OfferEveryMemberOfTheirScheme) {
    const std::vector<std::string> patterns = memberPatterns(GetParam().scheme);
    ASSERT_FALSE(patterns.empty());
    for (const std::string& name : GetParam().members) {
        // A name may have more than one reading, so the scheme is looked for among them and need
        // not come first.
        const auto members = schemeMembersOf(name);
        // Checks the example itself first: a failure here points at the name or its reading and
        // not at the patterns.
        EXPECT_TRUE(std::any_of(members.begin(), members.end(),
                                [&](const auto& m) { return m.scheme == GetParam().scheme; }))
            << name << " is no member of its scheme";
        EXPECT_TRUE(matchesOneOf(patterns, name)) << name;
        EXPECT_TRUE(matchesOneOf(memberPatterns(), name)) << name;
    }
}

// Both ends of the two-character suffixes are here, aa and zz, 00 and 99, with padded and unpadded
// part numbers, so a pattern with too narrow a range or a fixed count of digits misses one.
INSTANTIATE_TEST_SUITE_P(
    Schemes, MemberPatterns,
    ::testing::Values(
        PatternCase{"NumberedExtension",
                    SplitScheme::NumberedExtension,
                    {"disc.iso.001", "disc.iso.00", "disc.iso.99", "disc.img.042"}},
        PatternCase{"LetteredExtension",
                    SplitScheme::LetteredExtension,
                    {"disc.iso.aa", "disc.iso.zz", "disc.img.ab"}},
        PatternCase{"SplitDefault", SplitScheme::SplitDefault, {"xaa", "xzz", "x00", "x99"}},
        PatternCase{
            "PartBeforeExtension",
            SplitScheme::PartBeforeExtension,
            {"disc.part1.iso", "disc.part01.iso", "disc.part10.iso", "disc.part001.iso", "disc.part2.img"}},
        PatternCase{
            "PartExtension",
            SplitScheme::PartExtension,
            {"disc.iso.part1", "disc.iso.part01", "disc.iso.part10", "disc.iso.part100", "disc.img.part9"}},
        PatternCase{"PartLetters", SplitScheme::PartLetters, {"disc.iso.part-aa", "disc.img.part-zz"}},
        PatternCase{"NumberBeforeExtension",
                    SplitScheme::NumberBeforeExtension,
                    {"disc.001.iso", "disc.00.iso", "disc.12.img"}},
        PatternCase{
            "LettersBeforeExtension", SplitScheme::LettersBeforeExtension, {"disc.aa.iso", "disc.ab.img"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What lies beside sets, archivers' volumes and other programs' files: offered by no pattern.
TEST(MemberPatterns, OfferNoCommonNonMember) {
    // Near misses by shape: archive.tar.gz ends in two letters as disc.iso.aa does, notes.en.txt
    // has two letters before its extension as disc.aa.iso has, movie.part1.rar is built like
    // disc.part1.iso, and disc.iso.part lacks the number. A pattern widened for new members must
    // still miss these.
    for (const std::string name :
         {"notes.txt", "disc.iso", "disc.gi", "disc.iso.sfv", "disc.iso.md5", "disc.iso.sha256",
          "disc.iso.torrent", "readme.nfo", "movie.part1.rar", "game.z01", "game.r00", "archive.tar.gz",
          "archive.tar.xz", "notes.en.txt", "movie.mkv", "disc.iso.part", "disc.iso.partial", "photo.jpeg",
          "xaa.txt"}) {
        EXPECT_FALSE(matchesOneOf(memberPatterns(), name)) << name;
    }
}

} // namespace
