/*
 * Checks an ordered list of input files and the free functions that decide what may enter it and
 * in which order. The list tests write small files of known length to a temporary folder, append
 * them, then remove or move entries and compare paths, stamps and total, which have to stay in
 * step by index. The other tests work on plain vectors of paths: one group finds an entry that is
 * already listed, the rest recognise the numbered parts of a set by name, sort them and report
 * parts in the wrong order. Only the duplicate tests with a fixture need real files among these,
 * because links and other spellings have to resolve on disk.
 */
#include "core/base/text_format.h"
#include "core/sets/gi_parts.h"
#include "core/sets/input_list.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace velkor;
namespace fs = std::filesystem;
using velkor::testing::TempDir;
using velkor::testing::writeFile;

// The two files differ in length, 100 and 50 bytes, so a stamp that ended up beside the wrong path
// shows as a wrong size.
class InputListTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("a.iso"), std::string(100, 'a'));
        writeFile(dir.file("b.iso"), std::string(50, 'b'));
    }
    TempDir dir;
    InputList list;
};

TEST_F(InputListTest, EachFileCountsWithTheSizeItWasAddedWithAndMissingOnesCountMinusOne) {
    list.append(dir.file("a.iso"));
    list.append(dir.file("b.iso"));
    EXPECT_EQ(list.files(), (std::vector<std::string>{dir.file("a.iso"), dir.file("b.iso")}));
    EXPECT_EQ(list.totalSize(), 150);
    EXPECT_EQ(list.size(), 2u);

    // Nothing was written under this name, so the entry is accepted with an empty stamp and counts
    // as -1: 150 - 1 = 149. Removing it has to add that 1 back, which the return to 150 below
    // checks.
    list.append(dir.file("gone.iso"));
    EXPECT_EQ(list.totalSize(), 149);
    EXPECT_FALSE(list.stamps()[2]);
    EXPECT_TRUE(list.remove(2));
    EXPECT_EQ(list.totalSize(), 150);

    // A file that changed since it was added still leaves with its listed size: the total stays that of
    // the list, which is what the free-space check compares.
    writeFile(dir.file("a.iso"), std::string(10, 'a'));
    // The file on disk now has 10 bytes, but the entry was measured at 100, so the total goes from
    // 150 to 50. Measuring again on removal would leave 140.
    EXPECT_TRUE(list.remove(0));
    EXPECT_EQ(list.totalSize(), 50);
    // An index past the end is refused with false and leaves the list as it was; the checks that
    // follow still find b.iso alone.
    EXPECT_FALSE(list.remove(5));
    EXPECT_EQ(list.files(), std::vector<std::string>{dir.file("b.iso")});
    ASSERT_EQ(list.stamps().size(), 1u);
    // b.iso was not rewritten since it was added, so a stamp taken now equals the stored one. This
    // also shows that removing index 0 dropped the stamp of a.iso and not its neighbour's.
    EXPECT_EQ(list.stamps()[0], stampOf(dir.file("b.iso")));

    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.stamps().empty());
    EXPECT_EQ(list.totalSize(), 0);
}

// The total is 150 in either order, so it cannot reveal a mix-up; the size at each index does.
TEST_F(InputListTest, AMoveTakesTheMeasurementAlong) {
    list.append(dir.file("a.iso"));
    list.append(dir.file("b.iso"));
    EXPECT_TRUE(list.moveTo(0, 1));
    EXPECT_EQ(list.files(), (std::vector<std::string>{dir.file("b.iso"), dir.file("a.iso")}));
    EXPECT_EQ(listedSize(list.stamps()[0]), 50);
    EXPECT_EQ(listedSize(list.stamps()[1]), 100);
    EXPECT_EQ(list.totalSize(), 150);
}

// A drag takes one entry out and puts it back elsewhere; the ones between shift and keep their measurements.
TEST(InputListMoves, MoveToShiftsTheEntriesBetweenAndKeepsEachMeasurementWithItsFile) {
    TempDir dir;
    const std::vector<std::string> names{"a", "b", "c", "d"};
    struct Case {
        // Both are positions in a list of four, and `to` is where the entry stands once the move
        // is done, not a gap between entries.
        std::size_t from, to;
        const char* order;
    };
    // Moving 0 to 3 takes a out, shifts b, c and d down by one and puts a last: bcda. Moving 3 to
    // 0 shifts the others up: dabc. For neighbours both directions give the same swap, and a move
    // onto its own place succeeds without changing anything.
    const Case cases[] = {{0, 3, "bcda"}, {3, 0, "dabc"}, {1, 2, "acbd"}, {2, 1, "acbd"}, {2, 2, "abcd"}};
    for (const Case& c : cases) {
        InputList list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The length encodes the name: a has 1 byte, b 2, c 3 and d 4. The size check below
            // can so work out what to expect from the letter alone, 'c' - 'a' + 1 = 3.
            writeFile(dir.file(names[i]), std::string(i + 1, 'x'));
            list.append(dir.file(names[i]));
        }
        ASSERT_TRUE(list.moveTo(c.from, c.to)) << c.from << " -> " << c.to;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string expected = dir.file(std::string(1, c.order[i]));
            EXPECT_EQ(list.files()[i], expected) << c.from << " -> " << c.to << " at " << i;
            EXPECT_EQ(listedSize(list.stamps()[i]), c.order[i] - 'a' + 1)
                << c.from << " -> " << c.to << " at " << i;
        }
        // With four entries the last valid index is 3, so 4 is refused as source and as target
        // alike. The first entry is compared afterwards to show that a refused move did not take
        // it out.
        EXPECT_FALSE(list.moveTo(4, 0));
        EXPECT_FALSE(list.moveTo(0, 4));
        EXPECT_EQ(list.files()[0], dir.file(std::string(1, c.order[0])));
    }
}

// The second argument is the number of entries. At either end the index comes back unchanged, and
// a list of one has nowhere to go in either direction.
TEST(InputListMoves, RaiseAndLowerStopAtTheEnds) {
    EXPECT_EQ(raisedIndex(0, 3), 0u);
    EXPECT_EQ(raisedIndex(2, 3), 1u);
    EXPECT_EQ(loweredIndex(2, 3), 2u);
    EXPECT_EQ(loweredIndex(0, 3), 1u);
    EXPECT_EQ(loweredIndex(0, 1), 0u);
}

struct DuplicateCase {
    const char* name;
    const char* added; // made beside the listed files by the fixture, or named only
    // Index of the entry expected to match, or empty when the added file is no duplicate.
    std::optional<std::size_t> listedAt;
};

class InputListDuplicates : public ::testing::TestWithParam<DuplicateCase> {
protected:
    void SetUp() override {
        writeFile(dir.file("a.iso"), "a");
        writeFile(dir.file("b.iso"), "b");
        // This needs a filesystem that tells case apart; on one that folds it, this write would
        // land in a.iso and the two names would be one file.
        writeFile(dir.file("A.ISO"), "A");
        // The folder has to exist for paths such as sub/../b.iso to resolve to a file.
        fs::create_directory(dir / "sub");
        fs::create_hard_link(dir / "a.iso", dir / "hard.iso");
        fs::create_symlink(dir / "a.iso", dir / "soft.iso");
    }
    TempDir dir;
};

// The same file however it is reached; another file, even one named alike but for case, is none.
TEST_P(InputListDuplicates, TheFirstEntryThatIsTheSameFileIsReported) {
    // a.iso stands at 0 and again at 3, so a match has to report 0, the first. gone.iso is listed
    // but never created, which leaves only its path to compare: the same text matches at 2, while
    // sub/../gone.iso does not.
    const std::vector<std::string> files{dir.file("a.iso"), dir.file("b.iso"), dir.file("gone.iso"),
                                         dir.file("a.iso")};
    EXPECT_EQ(findDuplicate(files, dir.file(GetParam().added)), GetParam().listedAt);
}

INSTANTIATE_TEST_SUITE_P(Ways, InputListDuplicates,
                         ::testing::Values(DuplicateCase{"SamePath", "a.iso", 0u},
                                           DuplicateCase{"OtherCaseIsAnotherFile", "A.ISO", {}},
                                           DuplicateCase{"HardLink", "hard.iso", 0u},
                                           DuplicateCase{"SymbolicLink", "soft.iso", 0u},
                                           DuplicateCase{"OtherSpelling", "sub/../b.iso", 1u},
                                           DuplicateCase{"DoubledSlash", "sub/..//a.iso", 0u},
                                           DuplicateCase{"MissingBySamePath", "gone.iso", 2u},
                                           DuplicateCase{"MissingByOtherSpelling", "sub/../gone.iso", {}},
                                           DuplicateCase{"AnotherFile", "c.iso", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputListDuplicateComparison, AComparisonPassedInDecides) {
    const std::vector<std::string> files{"/x/a.iso", "/x/b.iso", "/x/A.ISO"};
    // Ignoring case, both index 0 and index 2 match, and the first wins. The exact comparison
    // further down passes over index 0 and gives 2 for /x/A.ISO.
    EXPECT_EQ(findDuplicate(files, "/X/A.iso", asciiCaseInsensitiveEqual), 0u);
    EXPECT_EQ(findDuplicate(files, "/x/c.iso", asciiCaseInsensitiveEqual), std::nullopt);
    EXPECT_EQ(findDuplicate(files, "/x/A.ISO", [](std::string_view a, std::string_view b) { return a == b; }),
              2u);
    EXPECT_EQ(findDuplicate(files, "/x/A.iso"), std::nullopt) << "no such files: only their paths compare";
}

// ---- Parts of a Global Image set added by hand ----

struct PartNameCase {
    const char* path;
    const char* set; // nullptr: not a part's name
    // The digits after the leading 1 in the brackets: (11) is part 1, (110) part 10 and (1123)
    // part 123.
    std::uint64_t number;
};

class PartNames : public ::testing::TestWithParam<PartNameCase> {};

TEST_P(PartNames, AreTakenApartAsPartFileNameMakesThem) {
    const auto name = partNameOf(GetParam().path);
    if (GetParam().set == nullptr) {
        // The set is streamed only when the expectation fails, and then the optional holds a
        // value, so reading it here is fine.
        EXPECT_FALSE(name) << name->set;
        return;
    }
    ASSERT_TRUE(name);
    EXPECT_EQ(name->set, GetParam().set);
    EXPECT_EQ(name->number, GetParam().number);
    // The way back has to give the same path: set "/d/disc (11)" with number 2 becomes "/d/disc
    // (11) (12).gi".
    EXPECT_EQ(partFileName(name->set + ".gi", name->number), GetParam().path);
}

// Only the last bracket is taken off, so a set name may itself end in one, or be nothing but the
// folder. Refused are number zero (10), no digits after the 1 (1), a padded number (101), an
// upper-case extension, a letter among the digits and a missing space before the bracket.
INSTANTIATE_TEST_SUITE_P(Names, PartNames,
                         ::testing::Values(PartNameCase{"/d/disc (11).gi", "/d/disc", 1},
                                           PartNameCase{"/d/disc (110).gi", "/d/disc", 10},
                                           PartNameCase{"/d/disc (11) (12).gi", "/d/disc (11)", 2},
                                           PartNameCase{"disc.part (1123).gi", "disc.part", 123},
                                           PartNameCase{"/d/ (11).gi", "/d/", 1},
                                           PartNameCase{"/d/disc (10).gi", nullptr, 0},
                                           PartNameCase{"/d/disc (1).gi", nullptr, 0},
                                           PartNameCase{"/d/disc (101).gi", nullptr, 0},
                                           PartNameCase{"/d/disc (11).GI", nullptr, 0},
                                           PartNameCase{"/d/disc (1x).gi", nullptr, 0},
                                           PartNameCase{"/d/disc(11).gi", nullptr, 0},
                                           PartNameCase{"/d/disc.gi", nullptr, 0}));

struct AddingOrderCase {
    const char* name;
    std::vector<std::string> handed;
    std::vector<std::string> listed;
};

class AddingOrder : public ::testing::TestWithParam<AddingOrderCase> {};

// Parts are sorted only among the positions their own set already holds. In
// OtherFilesKeepTheirPlaces the set a holds positions 1, 3 and 4 with parts 12, 2 and 1; they come
// out as 1, 2 and 12 in those same positions, and x.bin and y.bin do not move.
TEST_P(AddingOrder, PutsEachSetsPartsInNumberOrderInTheirOwnPlaces) {
    EXPECT_EQ(addingOrder(GetParam().handed), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, AddingOrder,
    ::testing::Values(
        AddingOrderCase{"ByName",
                        {"/d/a (11).gi", "/d/a (110).gi", "/d/a (111).gi", "/d/a (12).gi", "/d/a (19).gi"},
                        {"/d/a (11).gi", "/d/a (12).gi", "/d/a (19).gi", "/d/a (110).gi", "/d/a (111).gi"}},
        AddingOrderCase{"OtherFilesKeepTheirPlaces",
                        {"/d/x.bin", "/d/a (112).gi", "/d/y.bin", "/d/a (12).gi", "/d/a (11).gi"},
                        {"/d/x.bin", "/d/a (11).gi", "/d/y.bin", "/d/a (12).gi", "/d/a (112).gi"}},
        AddingOrderCase{
            "TwoSetsEachInItsPlaces",
            {"/d/a (12).gi", "/d/b (12).gi", "/d/a (11).gi", "/e/a (12).gi", "/d/b (11).gi", "/e/a (11).gi"},
            {"/d/a (11).gi", "/d/b (11).gi", "/d/a (12).gi", "/e/a (11).gi", "/d/b (12).gi", "/e/a (12).gi"}},
        AddingOrderCase{"TheSamePartTwiceStaysTwice",
                        {"/d/a (12).gi", "/d/a (11).gi", "/d/a (12).gi"},
                        {"/d/a (11).gi", "/d/a (12).gi", "/d/a (12).gi"}},
        AddingOrderCase{"SplitParts",
                        {"/d/disc.part10.iso", "/d/disc.part1.iso", "/d/x.bin", "/d/disc.part2.iso"},
                        {"/d/disc.part1.iso", "/d/disc.part2.iso", "/d/x.bin", "/d/disc.part10.iso"}},
        AddingOrderCase{
            "SplitsWidenedNames", {"/d/xzaaa", "/d/xaa", "/d/xyz"}, {"/d/xaa", "/d/xyz", "/d/xzaaa"}},
        AddingOrderCase{"NumberedExtensionsTwiceAndAnotherSet",
                        {"/d/b.iso.1000", "/d/a.iso.002", "/d/b.iso.999", "/d/a.iso.001", "/d/a.iso.002"},
                        {"/d/b.iso.999", "/d/a.iso.001", "/d/b.iso.1000", "/d/a.iso.002", "/d/a.iso.002"}},
        AddingOrderCase{"NumberBeforeTheExtension",
                        {"/d/disc.010.iso", "/d/disc.002.iso", "/d/x.bin", "/d/disc.001.iso"},
                        {"/d/disc.001.iso", "/d/disc.002.iso", "/d/x.bin", "/d/disc.010.iso"}},
        AddingOrderCase{"SidecarsKeepTheirPlaces",
                        {"/d/disc.iso.ab", "/d/disc.iso.sfv", "/d/disc.iso.aa", "/d/disc.iso.nfo"},
                        {"/d/disc.iso.aa", "/d/disc.iso.sfv", "/d/disc.iso.ab", "/d/disc.iso.nfo"}},
        AddingOrderCase{
            "WordsOfOtherWidthsKeepTheirPlaces",
            {"/d/disc.iso.ab", "/d/disc.iso.bak", "/d/disc.iso.aa", "/d/xmas", "/d/xab", "/d/xaa"},
            {"/d/disc.iso.aa", "/d/disc.iso.bak", "/d/disc.iso.ab", "/d/xmas", "/d/xaa", "/d/xab"}},
        AddingOrderCase{"LookalikesKeepTheirPlaces",
                        {"/d/notes.md", "/d/b.tar.gz", "/d/a.tar.bz"},
                        {"/d/notes.md", "/d/b.tar.gz", "/d/a.tar.bz"}},
        AddingOrderCase{"NoParts", {"/d/z", "/d/a"}, {"/d/z", "/d/a"}}, AddingOrderCase{"Nothing", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Part 3 of b at index 3 is followed by its part 1 at index 4, and that pair is reported. The set
// a runs 1, 2, 10 around it and is in order. The reported name is "b", without the folder.
TEST(PartsOutOfOrder, TheFirstPartBelowAnEarlierOneOfItsSetIsNamed) {
    const std::vector<std::string> inOrder{"/d/a (11).gi", "/d/x.bin",     "/d/a (12).gi",
                                           "/d/b (13).gi", "/d/b (11).gi", "/d/a (110).gi"};
    const auto found = partsOutOfOrder(inOrder);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->earlier, 3u);
    EXPECT_EQ(found->later, 4u);
    EXPECT_EQ(found->setName, "b");

    EXPECT_FALSE(
        partsOutOfOrder({"/d/a (11).gi", "/d/b (12).gi", "/d/a (13).gi", "/e/a (11).gi", "/d/a (110).gi"}))
        << "parts of other sets, and gaps, are not a matter of order";
    // Only a lower number counts as out of order; an equal one does not.
    EXPECT_FALSE(partsOutOfOrder({"/d/a (11).gi", "/d/a (11).gi"}))
        << "a part listed twice was asked about already";
    // Part 2 at index 2 is below part 10 at index 1 but above part 1 at index 0, so the earlier
    // index has to be 1.
    const auto scrambled = partsOutOfOrder({"/d/a (11).gi", "/d/a (110).gi", "/d/a (12).gi"});
    ASSERT_TRUE(scrambled);
    EXPECT_EQ(scrambled->earlier, 1u);
    EXPECT_EQ(scrambled->later, 2u);
}

// Numbered extensions follow the same rule: 003 at index 1 comes before 002 at index 2. The set
// name keeps the .iso and loses only the number. Two sets that are each in order, one after the
// other, give no report.
TEST(PartsOutOfOrder, SplitSetsAreAskedAboutToo) {
    const std::vector<std::string> inOrder{"/d/disc.iso.001", "/d/disc.iso.003", "/d/disc.iso.002"};
    const auto found = partsOutOfOrder(inOrder);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->earlier, 1u);
    EXPECT_EQ(found->later, 2u);
    EXPECT_EQ(found->setName, "disc.iso");
    EXPECT_FALSE(partsOutOfOrder({"/d/xaa", "/d/xab", "/d/disc.part1.iso", "/d/disc.part2.iso"}));
}
