// What velkor-join makes of the names it is given, as a script would give them: a glob of a set's members,
// several sets at once, names that are no set; and -q, which says nothing on success.
#include "cli_test_support.h"

#include "run_tool.h"
#include "snapshot.h"
#include "whole_disk.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace velkor::testing;
using ::testing::HasSubstr;

// A split set disc.iso.001 … .003 in a/, and a Global Image set disc.gi in b/, both whole images.
class NamedSets : public ::testing::Test {
public:
    // Both sets have the stem disc and would be joined to disc.iso. In their own folders they do
    // not clash, but sent to one folder they do, which the refusal case relies on. The empty
    // disc.gi serves as the main file of the second set.
    void SetUp() override {
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "b");
        const auto members = wholeDiskParts({70000, 70000, 60000}, 41);
        for (int i = 1; i <= 3; ++i)
            writeFile(dir / ("a/disc.iso.00" + std::to_string(i)), members[i - 1]);
        split = members[0] + members[1] + members[2];
        const auto parts = wholeDiskParts({80000, 80000}, 43);
        writeFile(dir / "b/disc (11).gi", parts[0]);
        writeFile(dir / "b/disc (12).gi", parts[1]);
        writeFile(dir / "b/disc.gi", "");
        gi = parts[0] + parts[1];
        fs::create_directories(dir / "out");
        // "a folder" and notes.txt stand for names that exist but are no set.
        fs::create_directories(dir / "a folder");
        writeFile(dir / "notes.txt", "burn at 4x\n");
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }

    TempDir dir;
    std::string split, gi;
};

struct NamesCase {
    const char* name;
    std::function<std::vector<std::string>(const NamedSets&)> args;
    int exitCode;
    // Compared as a whole, so a successful row with an empty text also proves that no warning was
    // printed.
    std::function<std::string(const NamedSets&)> err; // exact
    // Left empty, it means more than nothing to look for: the folder must then be unchanged after
    // the real run.
    std::vector<std::string> written;                 // files the join leaves, under the test's folder
};

// Joins the fixture to a parameter, as NamedSets also serves plain TEST_F tests.
class NamesGiven : public NamedSets, public ::testing::WithParamInterface<NamesCase> {};

TEST_P(NamesGiven, AreResolvedToSetsAndTheDryRunSaysWhatTheJoinDoes) {
    const NamesCase& row = GetParam();
    std::vector<std::string> dryArgs{"-n"};
    const auto args = row.args(*this);
    dryArgs.insert(dryArgs.end(), args.begin(), args.end());
    const Snapshot before = snapshotOf(dir.path());
    // The dry run has to come first. After the real join the output would exist, and a dry run
    // without -f would be refused for that reason.
    const auto dry = runJoin(dryArgs);
    EXPECT_EQ(snapshotOf(dir.path()), before) << "the dry run writes nothing";
    const auto result = runJoin(args);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    EXPECT_EQ(result.err, row.err(*this));
    // The dry run must reach the same verdict as the join, with the same exit status and the same
    // words on stderr.
    EXPECT_EQ(dry.exitCode, result.exitCode) << dry.out;
    EXPECT_EQ(dry.err, result.err);
    for (const std::string& file : row.written)
        EXPECT_TRUE(fs::exists(dir / file)) << file;
    if (row.written.empty()) {
        EXPECT_EQ(snapshotOf(dir.path()), before);
    }
}

// All three names belong to one set, listed in the order a shell glob gives.
std::vector<std::string> members(const NamedSets& s) {
    return {s.at("a/disc.iso.001"), s.at("a/disc.iso.002"), s.at("a/disc.iso.003")};
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, NamesGiven,
    ::testing::Values(
        NamesCase{"AGlobOfMembersIsOneSet",
                  [](const NamedSets& s) { return members(s); },
                  0,
                  [](const NamedSets&) { return std::string(); },
                  {"a/disc.iso"}},
        NamesCase{"AGlobOfMembersWithForceIsJoinedOnce",
                  [](const NamedSets& s) {
                      // Without -f, joining once per name would stop at the disc.iso already made.
                      // With -f that obstacle is gone, so the names have to be recognised as one
                      // set.
                      auto args = members(s);
                      args.insert(args.begin(), "-f");
                      return args;
                  },
                  0,
                  [](const NamedSets&) { return std::string(); },
                  {"a/disc.iso"}},
        NamesCase{
            "TwoSetsToOneOutputAreRefusedBeforeAnythingIsWritten",
            [](const NamedSets& s) {
                // The slash at the end marks out/ as a folder, so both sets would become
                // out/disc.iso. With -f given, the refusal cannot be about a file that already
                // exists.
                return std::vector<std::string>{"-f", "-o", s.at("out") + "/", s.at("a/disc.iso.001"),
                                                s.at("b/disc.gi")};
            },
            1,
            [](const NamedSets& s) {
                return "velkor-join: " + s.at("out/disc.iso") + ": " + s.at("a/disc.iso.001") + " and " +
                       s.at("b/disc.gi") +
                       " would both be joined to this file; join them one by one, each with its own -o\n";
            },
            {}},
        NamesCase{"TwoSetsBesideThemselvesAreBothJoined",
                  [](const NamedSets& s) {
                      // The second member is given, not the first: any member stands for its whole
                      // set.
                      return std::vector<std::string>{s.at("a/disc.iso.002"), s.at("b/disc.gi")};
                  },
                  0,
                  [](const NamedSets&) { return std::string(); },
                  {"a/disc.iso", "b/disc.iso"}},
        NamesCase{"AMissingName",
                  [](const NamedSets& s) { return std::vector<std::string>{s.at("nothing.iso.001")}; },
                  1,
                  [](const NamedSets& s) {
                      return "velkor-join: " + s.at("nothing.iso.001") + ": No such file or directory\n";
                  },
                  {}},
        NamesCase{
            "AFolder",
            [](const NamedSets& s) { return std::vector<std::string>{s.at("a folder")}; },
            1,
            [](const NamedSets& s) { return "velkor-join: " + s.at("a folder") + ": Is a directory\n"; },
            {}},
        NamesCase{"AFileThatIsNoSet",
                  [](const NamedSets& s) { return std::vector<std::string>{s.at("notes.txt")}; },
                  1,
                  [](const NamedSets& s) {
                      return "velkor-join: " + s.at("notes.txt") +
                             ": not a split set or a Global Image main file\n";
                  },
                  {}},
        NamesCase{"AListIntoAFolderTakesTheSetsName",
                  [](const NamedSets& s) {
                      // --files goes in front of the names and -o after them. The folder supplies
                      // no file name, so the output is called disc.iso after the set.
                      auto args = members(s);
                      args.insert(args.begin(), "--files");
                      args.insert(args.end(), {"-o", s.at("out") + "/"});
                      return args;
                  },
                  0,
                  [](const NamedSets&) { return std::string(); },
                  {"out/disc.iso"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NamedSets, AGlobOfMembersIsJoinedOnceWhateverItsOrder) {
    auto args = members(*this);
    // The names now run 003, 002, 001, yet the image must still be put together by number.
    std::swap(args[0], args[2]);
    args.insert(args.begin(), "-f");
    const auto result = runJoin(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // One join accounts for itself in two lines; joining again for each name would print more.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << result.out;
    EXPECT_TRUE(readFile(dir / "a/disc.iso") == split);
}

// Quiet is quiet: nothing on either stream on success, checksum files or not; a digest asked for is the one
// line.
TEST_F(NamedSets, QuietSaysNothingOnSuccess) {
    const auto plain = runJoin({"-q", at("b/disc.gi")});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Adding the two streams checks both at once.
    EXPECT_EQ(plain.out + plain.err, "");

    // The parts are piped in joining order, so the digest is that of the finished image without
    // needing the file.
    const auto sum =
        toolOutput({"sh", "-c", "cd '" + at("b") + "' && cat 'disc (11).gi' 'disc (12).gi' | sha256sum"});
    ASSERT_TRUE(sum);
    // The right entry is followed by a line that cannot be read, and music.md5 below lists a file
    // outside the set. Neither may break the silence.
    writeFile(dir / "b/SHA256SUMS", sum->substr(0, 64) + "  disc.iso\nnot a line\n");
    writeFile(dir / "b/music.md5", std::string(32, 'a') + "  track01.flac\n");
    const auto checked = runJoin({"-q", "-f", at("b/disc.gi")});
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.out + checked.err, "");

    const auto dry = runJoin({"-q", "-n", "-f", at("b/disc.gi")});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out + dry.err, "") << "a quiet dry run is its exit status";
    // Without -f the existing disc.iso stops the join. -q silences success, not errors, so the
    // reason must still reach stderr.
    const auto refused = runJoin({"-q", "-n", at("b/disc.gi")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "velkor-join: " + at("b/disc.iso") + ": already exists (use --force to replace it)\n");

    const auto md5 = runJoin({"-q", "-f", "--md5", at("b/disc.gi")});
    ASSERT_EQ(md5.exitCode, 0) << md5.err;
    EXPECT_EQ(md5.err, "");
    EXPECT_EQ(std::count(md5.out.begin(), md5.out.end(), '\n'), 1) << md5.out;
    // The digest line has md5sum's form, with two spaces before the path.
    EXPECT_THAT(md5.out, HasSubstr("  " + at("b/disc.iso") + "\n"));
}

} // namespace
