/*
 * Checks how the numbered parts of a split .gi image are named, found and counted, mostly against
 * real files in temporary folders. The name tests compare strings only, while the search tests
 * write a set of parts and ask FindGiParts for the unbroken run from part 1. The length of that
 * run then goes to partBeyondGap, which looks for a part past the first missing number. It lists
 * the folder, or tries names up to a limit where listing is refused. That second way needs a child
 * process without root's rights, and its answer comes back through a pipe as one line of text.
 */
#include "core/base/path_names.h"
#include "core/sets/gi_parts.h"

#include "as_nobody.h"
#include "temp_dir.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velkor;
using velkor::testing::TempDir;
using velkor::testing::writeFile;

struct BaseNameCase {
    const char* path;
    const char* base;
};

class baseNameOfTable : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(baseNameOfTable, DropsOnlyTheLastExtensionOfTheLastComponent) {
    EXPECT_EQ(baseNameOf(GetParam().path), GetParam().base);
}

// "/img.d/disc" has its only dot in the folder name: cutting at the last dot of the whole path
// would lose "disc". A name that is nothing but an extension, "/img/.gi", leaves an empty base.
INSTANTIATE_TEST_SUITE_P(Paths, baseNameOfTable,
                         ::testing::Values(BaseNameCase{"/img/disc.gi", "disc"},
                                           BaseNameCase{"/img/disc.part.gi", "disc.part"},
                                           BaseNameCase{"/img/disc", "disc"}, BaseNameCase{"/img/.gi", ""},
                                           BaseNameCase{"/img.d/disc", "disc"},
                                           BaseNameCase{"disc (11).gi", "disc (11)"}));

// The number is written in plain decimal right after a literal 1, so part 9 ends in "(19)" and
// part 10 in "(110)", not in "(20)".
TEST(PartFileName, TheOneAfterTheParenthesisIsFixedText) {
    EXPECT_EQ(partFileName("/img/disc.gi", 1), "/img/disc (11).gi");
    EXPECT_EQ(partFileName("/img/disc.gi", 9), "/img/disc (19).gi");
    EXPECT_EQ(partFileName("/img/disc.gi", 10), "/img/disc (110).gi");
    EXPECT_EQ(partFileName("disc.part.gi", 2), "disc.part (12).gi");
}

struct MainFileCase {
    const char* path;
    std::optional<std::string> mainFile;
};

class MainFileOfPartTable : public ::testing::TestWithParam<MainFileCase> {};

TEST_P(MainFileOfPartTable, NamesTheMainFileOfADataPartOnly) {
    EXPECT_EQ(mainFileOfPart(GetParam().path), GetParam().mainFile);
}

// Only the last bracketed group is taken off, so "a (12) (11).gi" is part 1 of "a (12).gi". "
// (11).gi" would leave no base name, and in "dir (11).gi/disc.gi" the pattern stands in the folder
// name, so neither counts as a part.
INSTANTIATE_TEST_SUITE_P(
    Names, MainFileOfPartTable,
    ::testing::Values(MainFileCase{"img/disc (13).gi", "img/disc.gi"},
                      MainFileCase{"disc (11).gi", "disc.gi"},
                      MainFileCase{"/a/my disc (1300).gi", "/a/my disc.gi"},
                      MainFileCase{"a (12) (11).gi", "a (12).gi"}, MainFileCase{"disc.gi", std::nullopt},
                      // "(10)" is not how any part is spelt: part 1 is "(11)", part 10 "(110)".
                      MainFileCase{"disc (10).gi", std::nullopt}, MainFileCase{"disc (1).gi", std::nullopt},
                      MainFileCase{"disc (11).iso", std::nullopt}, MainFileCase{"disc (1x).gi", std::nullopt},
                      MainFileCase{" (11).gi", std::nullopt},
                      MainFileCase{"dir (11).gi/disc.gi", std::nullopt}));

TEST(ProbeFileSize, SizeOfFilesAndLinksMinusOneForFoldersAndMissingNames) {
    TempDir dir;
    writeFile(dir.file("a"), std::string(700, 'x'));
    writeFile(dir.file("empty"), "");
    std::filesystem::create_symlink(dir.file("a"), dir.file("link"));
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_EQ(ProbeFileSize(dir.file("a")), 700);
    // Zero is a real size and -1 means no file, so a caller must test for a negative value and not
    // for zero: an empty part still belongs to its set.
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
    // 700 + 300 bytes; a total of 1005 would mean that part 14 was counted across the gap.
    EXPECT_EQ(set.totalSize, 1000);
}

TEST(FindGiParts, TenthPartIsOneHundredTenAndMoreThan255PartsAreAllFound) {
    TempDir dir;
    const int parts = 300;
    for (int n = 1; n <= parts; ++n)
        writeFile(partFileName(dir.file("big.gi"), n), n == 10 ? "ten" : "");
    // A decoy that looks like part 10. Part 10 is the only real part holding bytes, so a total of
    // 3 ("ten") shows that the 5 bytes of "wrong" were left out.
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
    // A folder under the name of part 1 ends the set at once, just as a missing file would.
    std::filesystem::create_directory(dir.file("disc (11).gi"));
    EXPECT_EQ(FindGiParts(dir.file("disc.gi")).partCount(), 0u);

    TempDir other;
    writeFile(other.file("disc (11).gi"), "x");
    writeFile(other.file("disc (12).gi"), "y");
    // With a part as the main file, the first name looked for is "disc (11) (11).gi", so its
    // sibling "disc (12).gi" is not picked up.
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

TEST(PartBeyondGap, FindsTheLowestPartPastTheFirstMissingNumber) {
    TempDir dir;
    // Written out of order, so the order of creation cannot give the right answer by luck. Parts
    // 6, 7 and 10 all lie past the gap, and the lowest must win.
    for (int n : {1, 2, 3, 4, 6, 10, 7})
        writeFile(partFileName(dir.file("disc.gi"), n), "x");
    // Not parts of this set: a leading zero, another base name, a folder, no number at all.
    writeFile(dir.file("disc (105).gi"), "x");
    writeFile(dir.file("other (19).gi"), "x");
    // This folder stands in the place of part 5: it ends the set at 4 parts, and the search must
    // pass over it to name part 6.
    std::filesystem::create_directory(dir.file("disc (15).gi"));
    writeFile(dir.file("disc (1).gi"), "x");

    const PartSet set = FindGiParts(dir.file("disc.gi"));
    ASSERT_EQ(set.partCount(), 4u);
    const GapSearch gap = partBeyondGap(dir.file("disc.gi"), set.partCount());
    EXPECT_EQ(gap.beyond, dir.file("disc (16).gi"));
    // An empty probedUpTo means that the folder was listed, so the search was not held to a
    // limited run of numbers.
    EXPECT_EQ(gap.probedUpTo, std::nullopt);

    TempDir whole;
    for (int n = 1; n <= 12; ++n)
        writeFile(partFileName(whole.file("disc.gi"), n), "x");
    const GapSearch none = partBeyondGap(whole.file("disc.gi"), 12);
    EXPECT_EQ(none.beyond, std::nullopt);
    EXPECT_EQ(none.probedUpTo, std::nullopt);
    EXPECT_EQ(partBeyondGap(whole.path().string() + "/missing/disc.gi", 0).beyond, std::nullopt);
}

// One line for a search result, so a whole outcome is compared at once.
std::string describe(const GapSearch& gap) {
    // Only the file name is kept, since the temporary folder's path is not known to the tables,
    // which hold fixed texts.
    std::string text = gap.beyond ? "gap at " + fileNameOf(*gap.beyond) : "no gap";
    if (gap.probedUpTo)
        return text + ", by name up to " + std::to_string(*gap.probedUpTo) + " (" + gap.whyNotListed + ")";
    return text + ", listed";
}

// A filled skipReason makes the test skip. Trouble put into description instead, such as a failed
// pipe, makes the comparison fail.
struct UnlistedRun final {
    std::string description;
    std::string skipReason;
};

// Runs the search in a child process that may search the folder but not list it, and hands back its
// description, or why that cannot be arranged. Root lists any folder, so then the child runs as nobody.
UnlistedRun searchWithoutListing(const TempDir& dir, std::size_t partCount) {
    // Search right for everyone, read right for no one but root.
    if (::chmod(dir.path().c_str(), 0311) != 0)
        return {"", "cannot change the folder's mode"};
    int channel[2];
    if (::pipe(channel) != 0)
        return {"cannot make a pipe", ""};
    // The pipe holds the few words the child writes, so the child never waits for us.
    const int code = velkor::testing::runAsNobody([&] {
        ::close(channel[0]);
        // If the folder opens here, the search by name would not be put to the test, so the child
        // gives up with 3 before searching.
        if (DIR* listed = ::opendir(dir.path().c_str())) {
            ::closedir(listed);
            return 3;
        }
        const std::string text = describe(partBeyondGap(dir.file("disc.gi"), partCount));
        // A short or failed write ends with 4, so a text cut off on the way cannot pass as the
        // result.
        return ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4;
    });
    ::close(channel[1]);
    UnlistedRun run;
    char buffer[512];
    // This process must close its own write end first, or read would never return 0 for end of
    // file and the loop would hang. An interrupted read is tried again; another error ends the
    // loop with what has arrived.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            run.description.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    // The first two outcomes are limits of the machine and lead to a skip. Any other non-zero code
    // is added to the text, so the comparison fails and shows it.
    if (code == velkor::testing::NobodyUnarranged)
        run.skipReason = "cannot drop to user nobody";
    else if (code == 3)
        run.skipReason = "the folder can still be listed without its read right";
    else if (code != 0)
        run.description += " [search process ended with " + std::to_string(code) + "]";
    return run;
}

struct UnlistedCase {
    const char* name;
    std::vector<int> parts;
    const char* whenListed;
    const char* byNameOnly; // followed by the system's reason the folder cannot be listed
};

// GoogleTest prints a parameter through this operator; without it the struct would appear as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const UnlistedCase& c) {
    return out << c.name;
}

class GapInUnlistableFolder : public ::testing::TestWithParam<UnlistedCase> {};

TEST_P(GapInUnlistableFolder, IsLookedForByNameAsFarAsTheProbeReaches) {
    TempDir dir;
    for (int n : GetParam().parts)
        writeFile(partFileName(dir.file("disc.gi"), n), "x");
    // Counted while the folder can still be listed, then handed to both searches, so they differ
    // only in the rights they run with.
    const std::size_t count = FindGiParts(dir.file("disc.gi")).partCount();
    EXPECT_EQ(describe(partBeyondGap(dir.file("disc.gi"), count)), GetParam().whenListed);

    const UnlistedRun run = searchWithoutListing(dir, count);
    if (!run.skipReason.empty())
        GTEST_SKIP() << run.skipReason;
    // The wording of the reason comes from the C library, so it is asked for here and not written
    // into the table.
    EXPECT_EQ(run.description, GetParam().byNameOnly + (" (" + std::string(std::strerror(EACCES)) + ")"));
}

// The edges of the table below sit at the last number probed.
static_assert(GapProbeSpan == 64);

// The last number tried is the first missing one plus 64. With three parts found, 4 is missing and
// 68 is the last tried; with none found it is 65. With two found it is 67, which is why part 67 is
// seen and part 68 is not. The full reach is reported even when a part turns up early, as in
// OneMissing.
INSTANTIATE_TEST_SUITE_P(
    Sets, GapInUnlistableFolder,
    ::testing::Values(
        UnlistedCase{"NoGap", {1, 2, 3}, "no gap, listed", "no gap, by name up to 68"},
        UnlistedCase{"OneMissing",
                     {1, 2, 3, 5},
                     "gap at disc (15).gi, listed",
                     "gap at disc (15).gi, by name up to 68"},
        UnlistedCase{
            "FirstMissing", {2, 3}, "gap at disc (12).gi, listed", "gap at disc (12).gi, by name up to 65"},
        UnlistedCase{"LastNumberProbed",
                     {1, 2, 67},
                     "gap at disc (167).gi, listed",
                     "gap at disc (167).gi, by name up to 67"},
        UnlistedCase{
            "JustPastTheProbe", {1, 2, 68}, "gap at disc (168).gi, listed", "no gap, by name up to 67"}),
    [](const auto& info) { return std::string(info.param.name); });
