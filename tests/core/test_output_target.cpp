/*
 * Checks how an output path is completed, derived and refused, and how free space is measured and
 * judged before a join. The path rules and the space comparison run as tables of given and
 * expected values. The tests for names kept for incomplete files and for free space work on real
 * folders, with links, missing levels and locked folders. A measure of -1 means that the space
 * could not be found out, and the comparison then counts it as too little.
 */
#include "core/join/output_target.h"

#include "as_nobody.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Shared by the two tables of path rules: the path put in and the path that must come out.
struct PathCase {
    const char* given;
    const char* expected;
};

class IsoExtension : public ::testing::TestWithParam<PathCase> {};

// Only the last part of the path is looked at, and a dot anywhere in it counts, even at its start
// or end.
TEST_P(IsoExtension, AddedOnlyWhenTheNameHasNoDot) {
    EXPECT_EQ(velkor::withIsoExtension(GetParam().given), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, IsoExtension,
    ::testing::Values(PathCase{"/out/image", "/out/image.iso"}, PathCase{"image", "image.iso"},
                      PathCase{"/out/image.bin", "/out/image.bin"}, PathCase{"/out/image.", "/out/image."},
                      PathCase{"/out/image.iso", "/out/image.iso"}, PathCase{"/out/.hidden", "/out/.hidden"},
                      // a dot in a folder name does not count
                      PathCase{"/my.files/image", "/my.files/image.iso"},
                      // no file name at all: nothing to complete
                      PathCase{"/out/", "/out/"}, PathCase{"", ""}));

class DefaultOutput : public ::testing::TestWithParam<PathCase> {};

// The last extension gives way to .iso and earlier dots stay, so "/x/a.b.gi" becomes "/x/a.b.iso".
// A name without an extension just gains one.
TEST_P(DefaultOutput, IsTheMainFilesFolderAndBaseName) {
    EXPECT_EQ(velkor::defaultOutputPath(GetParam().given), GetParam().expected);
}

// In the last row the whole name is ".gi". std::filesystem sees no extension in such a name, so
// its replace_extension would give "/x/.gi.iso" instead of the expected "/x/.iso".
INSTANTIATE_TEST_SUITE_P(
    MainFiles, DefaultOutput,
    ::testing::Values(PathCase{"/img/disc.gi", "/img/disc.iso"}, PathCase{"/x/a.b.gi", "/x/a.b.iso"},
                      PathCase{"/x/disc (11).gi", "/x/disc (11).iso"}, PathCase{"/x/disc", "/x/disc.iso"},
                      PathCase{"disc.gi", "disc.iso"}, PathCase{"/my.files/disc.gi", "/my.files/disc.iso"},
                      PathCase{"/x/.gi", "/x/.iso"}));

struct KeptNameCase {
    const char* label;
    const char* name;
    // True when the name ends in the reserved ending; the same answer is expected for the name
    // itself and for a link that leads to it.
    bool refused;
};

class IncompleteFileName : public ::testing::TestWithParam<KeptNameCase> {};

// FAT folds case, so DISC.ISO.VELKOR-PART is the running join's disc.iso.velkor-part there.
TEST_P(IncompleteFileName, IsRefusedAsTheOutputInAnyLetterCaseAlsoBehindALink) {
    const KeptNameCase& c = GetParam();
    velkor::testing::TempDir dir;
    std::string direct = dir.file(c.name);
    // Asked before any such file exists, so the refusal rests on the name alone.
    const auto named = velkor::resolveOutputPath(direct, velkor::ExistingOutput::Replace);
    EXPECT_EQ(named.has_value(), c.refused);
    if (named) {
        EXPECT_EQ(named->file, direct);
        EXPECT_THAT(named->reason, ::testing::HasSubstr("kept for the incomplete file"));
    }

    velkor::testing::writeFile(dir.file(c.name), "someone's file");
    // The link's target is relative and so is looked up in the link's own folder. The link's name
    // is harmless, so a refusal can only come from the name behind it.
    fs::create_symlink(c.name, dir / "link.iso");
    std::string linked = dir.file("link.iso");
    const auto behindLink = velkor::resolveOutputPath(linked, velkor::ExistingOutput::Replace);
    EXPECT_EQ(behindLink.has_value(), c.refused);
    if (behindLink) {
        // The path reported is the resolved one. The expected path is resolved too, because the
        // temporary folder may itself lie behind a link.
        EXPECT_EQ(behindLink->file, fs::canonical(dir.file(c.name)).string());
        EXPECT_THAT(behindLink->reason, ::testing::HasSubstr("kept for the incomplete file"));
    }
}

// The last three rows mark the limits of the rule: the ending has to be complete, begin with its
// dot and stand at the very end of the name.
INSTANTIATE_TEST_SUITE_P(Names, IncompleteFileName,
                         ::testing::Values(KeptNameCase{"AsTheJoinWritesIt", "disc.iso.velkor-part", true},
                                           KeptNameCase{"UpperCase", "DISC.ISO.VELKOR-PART", true},
                                           KeptNameCase{"MixedCase", "disc.iso.Velkor-Part", true},
                                           KeptNameCase{"TheEndingAlone", ".VELKOR-part", true},
                                           KeptNameCase{"TheEndingInside", "disc.velkor-part.iso", false},
                                           KeptNameCase{"TheEndingCut", "disc.iso.velkor-par", false},
                                           KeptNameCase{"WithoutItsDot", "velkor-part", false}),
                         [](const auto& info) { return std::string(info.param.label); });

class FreeSpace : public ::testing::Test {
protected:
    void SetUp() override {
        // Not const, because mkdtemp writes the name it chose over the X characters in this
        // buffer. m_dir can be set only after that call.
        std::string pattern = (fs::temp_directory_path() / "velkor-free-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(FreeSpace, MeasuredOnTheOutputsFolder) {
    EXPECT_GT(velkor::freeBytesForOutput((m_dir / "out.iso").string()), 0);
}

// Neither "not" nor "yet" exists, so the search climbs two levels to reach the fixture's folder.
TEST_F(FreeSpace, MeasuredOnTheNearestExistingFolderWhenTheFolderIsMissing) {
    const auto missing = velkor::freeBytesForOutput((m_dir / "not" / "yet" / "out.iso").string());
    EXPECT_GT(missing, 0);
    // Same volume as the existing folder; the two measures can differ only by what others write meanwhile.
    const auto existing = velkor::freeBytesForOutput((m_dir / "out.iso").string());
    // Allows 64 MiB, or 67,108,864 bytes, of difference between the two measures.
    EXPECT_NEAR(static_cast<double>(missing), static_cast<double>(existing), 64.0 * 1024 * 1024);
}

TEST_F(FreeSpace, RelativePathIsTakenFromTheCurrentFolder) {
    // The current folder belongs to the whole process, so it is put back before the checks and
    // before the fixture deletes the folder.
    const auto before = fs::current_path();
    fs::current_path(m_dir);
    const auto bare = velkor::freeBytesForOutput("out.iso");
    const auto underMissing = velkor::freeBytesForOutput("missing/out.iso");
    fs::current_path(before);
    EXPECT_GT(bare, 0);
    EXPECT_GT(underMissing, 0);
}

// A plain file stands where a folder is expected. The lookup below it fails, and the measure is
// taken one level higher.
TEST_F(FreeSpace, FileInTheWayOfTheFolderIsSteppedOver) {
    { std::ofstream(m_dir / "plain") << "x"; }
    EXPECT_GT(velkor::freeBytesForOutput((m_dir / "plain" / "out.iso").string()), 0);
}

TEST_F(FreeSpace, UnmeasurableWhenTheFolderNameIsTooLong) {
    // The system refuses the lookup itself, so no folder up the path can be trusted to be the volume.
    const std::string tooLong(300, 'x');
    EXPECT_EQ(velkor::freeBytesForOutput((m_dir / tooLong / "out.iso").string()), -1);
}

TEST_F(FreeSpace, UnmeasurableWhenAFolderCannotBeSearched) {
    fs::create_directory(m_dir / "locked");
    // Made before the lock is set, since an ordinary owner could not create it afterwards.
    fs::create_directory(m_dir / "locked" / "inner");
    fs::permissions(m_dir / "locked", fs::perms::none);
    // Root searches any folder, so the measure is taken as nobody, who may search the folder above.
    fs::permissions(m_dir, fs::perms::owner_all | fs::perms::others_exec);
    const std::string beside = (m_dir / "out.iso").string();
    const std::string inside = (m_dir / "locked" / "inner" / "out.iso").string();
    const int result = velkor::testing::runAsNobody([&] {
        // Measured first as a control: it shows that nobody can measure here at all, so the -1 for
        // the locked path is due to the lock.
        if (velkor::freeBytesForOutput(beside) <= 0)
            return 1;
        return velkor::freeBytesForOutput(inside) == -1 ? 0 : 2;
    });
    // Unlocked before the test can skip or end, so that the fixture can delete what lies inside
    // even when it does not run as root.
    fs::permissions(m_dir / "locked", fs::perms::owner_all);
    if (result == velkor::testing::NobodyUnarranged)
        GTEST_SKIP() << "cannot become user nobody here";
    EXPECT_EQ(result, 0)
        << "1: the folder above the locked one was not measured, 2: measured beyond the lock";
}

struct SpaceCase {
    std::int64_t freeBytes;
    std::int64_t total;
    bool short_;
};

class SpaceShort : public ::testing::TestWithParam<SpaceCase> {};

// Space counts as short only when it is less than the total; an exact fit is enough.
TEST_P(SpaceShort, ComparesAsSigned64Bit) {
    EXPECT_EQ(velkor::spaceLooksShort(GetParam().freeBytes, GetParam().total), GetParam().short_);
}

// The row with -1 and a total of 0 fails if the comparison is made unsigned, where -1 would turn
// into the largest value and look like ample space. The last rows use figures beyond 32 bits that
// differ by a single byte.
INSTANTIATE_TEST_SUITE_P(Figures, SpaceShort,
                         ::testing::Values(SpaceCase{1000, 999, false}, SpaceCase{1000, 1000, false},
                                           SpaceCase{1000, 1001, true}, SpaceCase{0, 0, false},
                                           SpaceCase{-1, 0, true}, SpaceCase{-1, 5'000'000'000, true},
                                           SpaceCase{5'000'000'000, 4'999'999'999, false},
                                           SpaceCase{4'294'967'296, 4'294'967'297, true}));

} // namespace
