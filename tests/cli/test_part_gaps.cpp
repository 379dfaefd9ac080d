// A set whose numbering has a gap would be joined short: it is refused, naming the gap.
#include "cli_test_support.h"
#include "whole_disk.h"

#include <algorithm>
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velkor::testing;
using ::testing::HasSubstr;

// Runs velkor-join on sets named "disc (1n).gi", where n is the part number, to pin down how a
// hole in the numbering is reported. PartGap builds a set with a hole and expects a refusal with
// the folder unchanged. UnlistableFolderGap removes the folder's read right first, so that parts
// must be tried by name. Both compare a snapshot taken before the run with one taken after it.
struct GapCase {
    const char* name;
    std::vector<int> parts;
    const char* missing;
    // The first existing part after the hole. It shows that the set goes on, so the hole is not
    // simply the end of the set.
    const char* beyond;
};

class PartGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(PartGap, IsRefusedNamingTheMissingPartAndNothingIsWritten) {
    TempDir dir;
    for (int n : GetParam().parts)
        writeFile(dir / ("disc (1" + std::to_string(n) + ").gi"), std::string(1000, 'x'));
    const Snapshot before = snapshotOf(dir.path());

    // disc.gi is not created here; the name given is enough to lead to the numbered parts.
    const auto result = runJoin({(dir / "disc.gi").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr((dir / GetParam().missing).string() + ": this part is missing"));
    EXPECT_THAT(result.err, HasSubstr((dir / GetParam().beyond).string()));
    EXPECT_EQ(snapshotOf(dir.path()), before);
}

// Part 10 is "disc (110).gi", which sorts before "disc (12).gi" as text, so the third case needs
// the parts compared by number.
INSTANTIATE_TEST_SUITE_P(
    Sets, PartGap,
    ::testing::Values(
        GapCase{"MiddlePartMissing", {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}, "disc (15).gi", "disc (16).gi"},
        GapCase{"FirstPartMissing", {2, 3}, "disc (11).gi", "disc (12).gi"},
        GapCase{"TenthAfterAMissingNinth", {1, 2, 3, 4, 5, 6, 7, 8, 10}, "disc (19).gi", "disc (110).gi"}),
    [](const auto& info) { return std::string(info.param.name); });

// Root lists any folder, so the join runs as nobody; it is called off where the folder can be listed still.
RunResult runJoinWithoutListing(const fs::path& folder, const std::vector<std::string>& args) {
    return runJoinUnprivileged(args, [&folder] {
        // Trying to open the folder takes account of whatever grants access, not just the mode
        // bits. True here comes back as ChildSkipped.
        DIR* listed = ::opendir(folder.c_str());
        if (listed != nullptr)
            ::closedir(listed);
        return listed != nullptr;
    });
}

struct UnlistedCase {
    const char* name;
    std::vector<int> parts;
    int exitCode;
    std::vector<std::string> afterFolder; // each follows the set's folder path in the message
    std::vector<std::string> texts;
};

// gtest prints the parameter with this operator; without it, a failure would show the struct's raw
// bytes.
std::ostream& operator<<(std::ostream& out, const UnlistedCase& c) {
    return out << c.name;
}

class UnlistableFolderGap : public ::testing::TestWithParam<UnlistedCase> {};

TEST_P(UnlistableFolderGap, IsStillFoundByNameOrTheLimitedSearchIsNoted) {
    TempDir dir;
    TempDir out;
    std::string joined;
    std::vector<std::size_t> sizes;
    // Sizes differ from part to part: {1, 2, 3, 5} gives 1001, 1002, 1003 and 1005 bytes.
    for (int n : GetParam().parts)
        sizes.push_back(static_cast<std::size_t>(1000 + n));
    const auto contents = wholeDiskParts(sizes, 1);
    for (std::size_t i = 0; i < contents.size(); ++i) {
        writeFile(dir / ("disc (1" + std::to_string(GetParam().parts[i]) + ").gi"), contents[i]);
        joined += contents[i];
    }
    const Snapshot before = snapshotOf(dir.path());
    // Search right for everyone, read right for no one but root; the output folder is the joiner's own.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0311), 0);
    // Changing an owner takes root's rights, so the step is left out for other users.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(out.path().c_str(), 65534, 65534), 0);
    }

    const auto result =
        runJoinWithoutListing(dir.path(), {(dir / "disc.gi").string(), "-o", (out / "disc.iso").string()});
    // Restored before the skips below can return, and because the final snapshot has to list the
    // folder again.
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
    if (result.exitCode == ChildSkipped)
        GTEST_SKIP() << "the folder can still be listed without its read right";
    if (result.exitCode == ChildUnarranged)
        GTEST_SKIP() << "velkor-join cannot be run as user nobody: " << result.err;

    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    std::vector<std::string> mentions = GetParam().texts;
    for (const auto& text : GetParam().afterFolder)
        mentions.push_back(dir.path().string() + text);
    for (const auto& text : mentions)
        EXPECT_THAT(result.err, HasSubstr(text));
    // Exactly one line on stderr, for the refusal and for the note on a successful join alike.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(snapshotOf(dir.path()), before);
    if (GetParam().exitCode == 0) {
        EXPECT_EQ(readFile(out / "disc.iso"), joined);
    } else {
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, UnlistableFolderGap,
    ::testing::Values(
        UnlistedCase{
            "GapFoundByName", {1, 2, 3, 5}, 1, {"/disc (14).gi: this part is missing", "/disc (15).gi"}, {}},
        UnlistedCase{"NoGapJoinedWithANote",
                     {1, 2, 3},
                     0,
                     {"/: the folder cannot be listed ("},
                     {"looked for by name up to disc (168).gi only"}}),
    [](const auto& info) { return std::string(info.param.name); });
