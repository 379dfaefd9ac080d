#include "cli_test_support.h"
#include "whole_disk.h"

#include "core/join/output_target.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace velkor::testing;
using ::testing::HasSubstr;
using ::testing::Not;

std::string partName(const std::string& base, std::size_t number) {
    return base + " (1" + std::to_string(number) + ").gi";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Part sizes chosen around the block size, with an empty part, more than ten parts in all.
const std::vector<std::size_t> PartSizes{61441, 61440,  1,      0,      1048576, 700001,
                                         3,     123456, 999999, 250000, 400000};

class GiSetJoin : public ::testing::Test {
protected:
    void SetUp() override {
        m_image = wholeDiskBytes(5 * 1024 * 1024 + 12345, 11);
        std::size_t offset = 0;
        for (std::size_t i = 0; i <= PartSizes.size(); ++i) {
            const std::size_t size = i < PartSizes.size() ? PartSizes[i] : m_image.size() - offset;
            writeFile(m_dir / partName("disc", i + 1), m_image.substr(offset, size));
            offset += size;
        }
        // Neither the main file nor a "(10)" spelling belongs to the image.
        writeFile(m_dir / "disc.gi", "main file, never joined");
        writeFile(m_dir / "disc (10).gi", "wrong spelling of the tenth part");
        m_before = snapshotOf(m_dir.path());
    }

    std::string mainFile() const { return (m_dir / "disc.gi").string(); }
    fs::path output() const { return m_dir / "disc.iso"; }

    // Everything that was there before is unchanged and only `created` was added.
    void expectOnlyAdded(const std::string& created) {
        Snapshot after = snapshotOf(m_dir.path());
        after.erase(created);
        EXPECT_EQ(after, m_before);
    }

    TempDir m_dir;
    std::string m_image;
    Snapshot m_before;
};

TEST_F(GiSetJoin, ReproducesTheSplitImageByteForByte) {
    const auto result = runJoin({mainFile()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(readFile(output()) == m_image) << "joined image differs from the original";
    EXPECT_THAT(result.out, HasSubstr(output().string()));
    EXPECT_THAT(result.out, HasSubstr("5,255,225 bytes"));
    EXPECT_THAT(result.out, HasSubstr("12 parts"));
    EXPECT_EQ(result.err, "") << "no progress line when stderr is not a terminal";
    expectOnlyAdded("disc.iso");
}

TEST_F(GiSetJoin, RelativeMainFileWritesBesideItInTheCurrentFolder) {
    const auto result = runJoin({"disc.gi"}, m_dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(readFile(output()) == m_image);
}

TEST_F(GiSetJoin, ExplicitOutputIsTakenAsGiven) {
    const auto result = runJoin({"-o", (m_dir / "image").string(), mainFile()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(readFile(m_dir / "image") == m_image);
    expectOnlyAdded("image");
}

TEST_F(GiSetJoin, DryRunListsThePartsInNumberOrderWithTheTotal) {
    const auto result = runJoin({"--dry-run", mainFile()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = linesOf(result.out);
    // The parts, the total, what image they make and what the join would do.
    ASSERT_EQ(lines.size(), 15u) << result.out;
    EXPECT_EQ(lines.back(), "would join 12 parts into " + (m_dir / "disc.iso").string());
    for (std::size_t i = 0; i < 12; ++i) {
        const std::string name = partName("disc", i + 1);
        EXPECT_TRUE(lines[i].ends_with("  " + (m_dir / name).string())) << lines[i];
    }
    EXPECT_TRUE(lines[0].starts_with("   61,441  ")) << lines[0];
    EXPECT_TRUE(lines[3].starts_with("        0  ")) << lines[3];
    EXPECT_THAT(lines[12], HasSubstr("5,255,225"));
    EXPECT_THAT(lines[12], HasSubstr("12 files"));
    EXPECT_THAT(lines[12], HasSubstr(output().string()));
    EXPECT_TRUE(lines[13].ends_with(": complete")) << lines[13];
    expectOnlyAdded("");
}

TEST_F(GiSetJoin, ProgressLineOnlyOnATerminalAndNotWhenQuiet) {
    const auto shown = runJoinOnTerminal({mainFile()});
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    EXPECT_THAT(shown.out, HasSubstr("\r"));
    EXPECT_THAT(shown.out, HasSubstr("/ 5,255,225 bytes"));
    EXPECT_THAT(shown.out, HasSubstr("%"));

    const auto quiet = runJoinOnTerminal({"-q", "-f", mainFile()});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.out;
    EXPECT_THAT(quiet.out, Not(HasSubstr("%")));
    EXPECT_EQ(quiet.out, "");
    EXPECT_TRUE(readFile(output()) == m_image);
}

class PriorityLevel : public GiSetJoin, public ::testing::WithParamInterface<const char*> {};

TEST_P(PriorityLevel, JoinsOrRefusesCleanly) {
    const auto result = runJoin({"-q", "--priority", GetParam(), mainFile()});
    if (result.exitCode == 0) {
        EXPECT_TRUE(readFile(output()) == m_image);
    } else {
        // Raising the priority needs a privilege this account may lack; then nothing may be left behind.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.err, HasSubstr("priority"));
        expectOnlyAdded("");
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, PriorityLevel,
                         ::testing::Values("idle", "below-normal", "normal", "high", "realtime"));

TEST(FileListJoin, JoinsInTheGivenOrderAndForceReplacesALongerOutput) {
    TempDir dir;
    const std::string joined = wholeDiskBytes(2000, 5);
    writeFile(dir / "a", joined.substr(5));
    writeFile(dir / "b", "");
    writeFile(dir / "c", joined.substr(0, 5));
    writeFile(dir / "out.iso", std::string(3000, 'x'));
    const auto result = runJoin({"-f", "--files", (dir / "c").string(), (dir / "a").string(),
                                 (dir / "b").string(), "-o", (dir / "out.iso").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(readFile(dir / "out.iso") == joined);
    EXPECT_THAT(result.out, HasSubstr("3 files"));
}

TEST(ManyParts, MoreThan255PartsAreAllJoined) {
    TempDir dir;
    std::string expected;
    for (std::size_t i = 1; i <= 300; ++i) {
        // The last part closes the image.
        const std::string content = i < 300 ? std::to_string(i) + ";" : wholeDiskFooter(expected.size());
        writeFile(dir / partName("big", i), content);
        expected += content;
    }
    const auto result = runJoin({(dir / "big.gi").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(dir / "big.iso"), expected);
    EXPECT_THAT(result.out, HasSubstr("300 parts"));
}

TEST(Help, ListsTheOptionsAndSucceeds) {
    const auto result = runJoin({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* option :
         {"--files", "--output", "--dry-run", "--force", "--ignore-space", "--priority", "--quiet"})
        EXPECT_THAT(result.out, HasSubstr(option)) << option;
}

// ---- Files that are not ours, names at the limits, what the user set on an output ----

TEST_F(GiSetJoin, ADownloadUnderTheOutputsNameWithPartIsNeverTouched) {
    // As a browser leaves it: an incomplete download of the same name, still open.
    writeFile(m_dir / "disc.iso.part", "half a download");
    const int held = ::open((m_dir / "disc.iso.part").c_str(), O_RDONLY | O_CLOEXEC);
    const auto result = runJoin({mainFile()});
    ::close(held);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(readFile(output()) == m_image);
    EXPECT_EQ(readFile(m_dir / "disc.iso.part"), "half a download");
}

TEST_F(GiSetJoin, AnOutputNameOfTheLongestLegalLengthJoins) {
    const std::string name = std::string(251, 'n') + ".iso";
    const auto result = runJoin({"-o", (m_dir / name).string(), mainFile()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(readFile(m_dir / name) == m_image);
    expectOnlyAdded(name);
}

// The ACL a user gives with `setfacl -m u:1:r`, as the kernel keeps it: a header, then entries of tag,
// permissions and id, in tag order.
std::string accessList() {
    std::string acl;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(2, 4);
    const std::uint32_t entries[][3] = {
        {0x01, 6, ~0u}, {0x02, 4, 1}, {0x04, 0, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return acl;
}

std::string accessListOf(const fs::path& path) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

TEST_F(GiSetJoin, AReplacedOutputKeepsItsOwnerPermissionsAndAccessList) {
    writeFile(output(), "a private older image");
    ASSERT_EQ(::chmod(output().c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(output().c_str(), 65534, 65534), 0);
    }
    const std::string acl = accessList();
    ASSERT_EQ(::setxattr(output().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(output().c_str(), &before), 0);

    const auto result = runJoin({"-f", mainFile()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(readFile(output()) == m_image);
    struct stat after {};
    ASSERT_EQ(::stat(output().c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << "a private image came back readable";
    EXPECT_EQ(accessListOf(output()), acl);
    if (root) {
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65534u);
    }
}

// A folder that may be written but not read cannot be opened to flush the new name: that is said.
TEST_F(GiSetJoin, AnOutputFolderThatCannotBeFlushedIsSaid) {
    fs::create_directory(m_dir / "drop");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((m_dir / "drop").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    }
    ASSERT_EQ(::chmod((m_dir / "drop").c_str(), 0300), 0);
    const auto result = runJoinUnprivileged({"-o", (m_dir / "drop/disc.iso").string(), mainFile()});
    ::chmod((m_dir / "drop").c_str(), 0700);
    if (result.exitCode == ChildUnarranged)
        GTEST_SKIP() << "cannot become user nobody here";
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr((m_dir / "drop/disc.iso").string() +
                                      ": the join is written whole under this name, but its folder"));
    EXPECT_THAT(result.err, HasSubstr("Permission denied"));
    EXPECT_TRUE(readFile(m_dir / "drop/disc.iso") == m_image);
}

// ---- Refusals: exit 1, one line naming the file, nothing touched ----

struct Arranged {
    std::vector<std::string> args;
    std::vector<std::string> mentions; // texts the message must contain
    int heldFd = -1;                   // a lock another join would hold; released after the run
    std::size_t lines = 1;
};

// A lock as another join holds it: exclusive on its output, shared on its inputs.
int holdLock(const fs::path& path, int operation) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, operation | LOCK_NB) != 0)
        throw std::runtime_error("cannot lock " + path.string());
    return fd;
}

struct RefusalCase {
    const char* name;
    std::function<Arranged(const fs::path& dir)> arrange;
    bool permissionsMatter = false; // run as nobody under root, who may write anywhere
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
    return out << c.name;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ExitsOneNamingTheFileAndTouchesNothing) {
    TempDir dir;
    const auto parts = wholeDiskParts({100001, 100002, 100003}, 1);
    for (std::size_t i = 1; i <= 3; ++i)
        writeFile(dir / partName("disc", i), parts[i - 1]);
    const Arranged arranged = GetParam().arrange(dir.path());
    const bool asNobody = GetParam().permissionsMatter && ::geteuid() == 0;
    if (asNobody) {
        // Everything nobody's, so that only the permissions the case took away stop it.
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    const Snapshot before = snapshotOf(dir.path());

    auto run = [&](const std::vector<std::string>& args) {
        return GetParam().permissionsMatter ? runJoinUnprivileged(args) : runJoin(args);
    };
    // The dry run is the join's plan: its refusal in the same words, with the same status.
    std::vector<std::string> dryArgs{"-n"};
    dryArgs.insert(dryArgs.end(), arranged.args.begin(), arranged.args.end());
    const auto dry = run(dryArgs);
    const auto result = run(arranged.args);
    if (arranged.heldFd >= 0)
        ::close(arranged.heldFd);
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
    if (result.exitCode == ChildUnarranged)
        GTEST_SKIP() << "root is not stopped by permissions, and the child cannot drop to user nobody";

    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(dry.exitCode, result.exitCode) << dry.out;
    // Free space moves between the two runs while other tests write: the figures are left out.
    auto words = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            const bool digit = c >= '0' && c <= '9';
            const bool inFigure = !out.empty() && out.back() == 'N' && (digit || c == ',');
            if (!inFigure)
                out += digit ? 'N' : c;
        }
        return out;
    };
    EXPECT_EQ(words(dry.err), words(result.err));
    EXPECT_THAT(dry.out, HasSubstr("would refuse: "));
    const auto lines = linesOf(result.err);
    EXPECT_EQ(lines.size(), arranged.lines) << result.err;
    for (const auto& text : arranged.mentions)
        EXPECT_THAT(result.err, HasSubstr(text));
    EXPECT_EQ(snapshotOf(dir.path()), before);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

std::string at(const fs::path& dir, const std::string& name) {
    return (dir / name).string();
}

const RefusalCase RefusalCases[] = {
    {"OutputExistsWithoutForce",
     [](const fs::path& d) {
         writeFile(d / "disc.iso", "an older image");
         return Arranged{{at(d, "disc.gi")}, {at(d, "disc.iso"), "--force"}};
     }},
    {"InputIsTheOutput",
     [](const fs::path& d) {
         return Arranged{
             {"-f", "--files", at(d, "disc (11).gi"), at(d, "disc (12).gi"), "-o", at(d, "disc (11).gi")},
             {at(d, "disc (11).gi")}};
     }},
    {"InputIsTheOutputThroughALink",
     [](const fs::path& d) {
         fs::create_symlink("disc (12).gi", d / "link.iso");
         return Arranged{{"-f", "--files", at(d, "disc (11).gi"), at(d, "disc (12).gi"),
                          at(d, "disc (13).gi"), "-o", at(d, "link.iso")},
                         {at(d, "disc (12).gi")}};
     }},
    {"InputIsTheOutputSpelledThroughAFolder",
     [](const fs::path& d) {
         fs::create_directory(d / "sub");
         return Arranged{{"-f", "-o", at(d, "sub/../disc (13).gi"), at(d, "disc.gi")},
                         {at(d, "disc (13).gi")}};
     }},
    {"MissingFileInTheList",
     [](const fs::path& d) {
         return Arranged{{"--files", at(d, "disc (11).gi"), at(d, "absent.gi"), "-o", at(d, "out.iso")},
                         {at(d, "absent.gi"), "no such file"}};
     }},
    {"FolderInTheList",
     [](const fs::path& d) {
         fs::create_directory(d / "afolder");
         return Arranged{{"--files", at(d, "afolder"), at(d, "disc (11).gi"), "-o", at(d, "out.iso")},
                         {at(d, "afolder"), "folder"}};
     }},
    {"PipeInTheList",
     [](const fs::path& d) {
         ::mkfifo((d / "pipe").c_str(), 0600);
         return Arranged{{"--files", at(d, "disc (11).gi"), at(d, "pipe"), "-o", at(d, "out.iso")},
                         {at(d, "pipe")}};
     }},
    {"OutputFolderMissing",
     [](const fs::path& d) {
         return Arranged{{"-o", at(d, "missing/out.iso"), at(d, "disc.gi")}, {at(d, "missing/")}};
     }},
    {"OutputIsAFolder",
     [](const fs::path& d) {
         fs::create_directory(d / "out.iso");
         return Arranged{{"-f", "-o", at(d, "out.iso"), at(d, "disc.gi")}, {at(d, "out.iso"), "folder"}};
     }},
    {"OutputIsADevice",
     [](const fs::path& d) {
         return Arranged{{"-f", "--ignore-space", "-o", "/dev/full", at(d, "disc.gi")}, {"/dev/full"}};
     }},
    {"OutputBeingWrittenByAnotherJoin",
     [](const fs::path& d) {
         writeFile(d / "out.iso", "the old image");
         writeFile(d / "out.iso.velkor-part", "being written by another join");
         return Arranged{{"-f", "-o", at(d, "out.iso"), at(d, "disc.gi")},
                         {at(d, "out.iso"), "another join"},
                         holdLock(d / "out.iso.velkor-part", LOCK_EX)};
     }},
    // Held open by some other program, not locked: still not ours to empty or delete.
    {"FileWeDidNotMakeUnderTheIncompleteFilesName",
     [](const fs::path& d) {
         writeFile(d / "out.iso.velkor-part", "somebody's own file");
         const int held = ::open((d / "out.iso.velkor-part").c_str(), O_RDONLY | O_CLOEXEC);
         return Arranged{
             {"-o", at(d, "out.iso"), at(d, "disc.gi")},
             {at(d, "out.iso.velkor-part") + ": this file was not made by Velkor", "move it away"},
             held};
     }},
    {"NewlineInAFileName",
     [](const fs::path& d) {
         return Arranged{{"--files", at(d, "disc (11).gi"), at(d, "gone\nfile"), "-o", at(d, "out.iso")},
                         {"'" + at(d, "gone") + "'$'\\n''file'"}};
     }},
    {"PartHeldByAnotherJoin",
     [](const fs::path& d) {
         // Found before the output is created, as the dry run finds it.
         return Arranged{{"-o", at(d, "out.iso"), at(d, "disc.gi")},
                         {at(d, "disc (12).gi") + ": the file is being written by another join"},
                         holdLock(d / "disc (12).gi", LOCK_EX)};
     }},
    {"NoPartsFound",
     [](const fs::path& d) {
         return Arranged{{at(d, "nothing.gi")}, {at(d, "nothing.gi") + ": No such file or directory"}};
     }},
    {"FirstPartIsAFolder",
     [](const fs::path& d) {
         fs::create_directory(d / "other (11).gi");
         writeFile(d / "other (12).gi", "a second part without a first");
         return Arranged{{at(d, "other.gi")}, {at(d, "other (11).gi"), at(d, "other (12).gi")}};
     }},
    {"FreeSpaceLooksShort",
     [](const fs::path& d) {
         // A sparse part bigger than the volume's free space, so nothing real needs writing; a whole
         // image, that only the space stops.
         const std::int64_t freeBytes = velkor::freeBytesForOutput(at(d, "big.iso"));
         const std::uint64_t disk = static_cast<std::uint64_t>(freeBytes) + (1ull << 30);
         writeFile(d / "big (11).gi", "");
         fs::resize_file(d / "big (11).gi", disk);
         std::ofstream(d / "big (11).gi", std::ios::binary | std::ios::app) << wholeDiskFooter(disk);
         return Arranged{{at(d, "big.gi")}, {at(d, "big.iso"), "needed", "available", "--ignore-space"}};
     }},
    {"ReadOnlyOutput",
     [](const fs::path& d) {
         writeFile(d / "out.iso", "protected");
         fs::permissions(d / "out.iso", fs::perms::owner_read);
         return Arranged{{"-f", "-o", at(d, "out.iso"), at(d, "disc.gi")}, {at(d, "out.iso"), "read-only"}};
     },
     true},
    {"ReadOnlyOutputFolder",
     [](const fs::path& d) {
         fs::create_directory(d / "ro");
         fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
         return Arranged{{"-o", at(d, "ro/out.iso"), at(d, "disc.gi")},
                         {at(d, "ro/out.iso"), "Permission denied"}};
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Usage errors: exit 2, nothing touched ----

struct UsageCase {
    const char* name;
    std::vector<std::string> args; // "@" stands for the temporary folder
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ExitsTwoAndTouchesNothing) {
    TempDir dir;
    writeFile(dir / "disc (11).gi", "one");
    writeFile(dir / "disc (12).gi", "two");
    const Snapshot before = snapshotOf(dir.path());
    std::vector<std::string> args = GetParam().args;
    for (auto& arg : args) {
        if (arg.starts_with("@"))
            arg = dir.path().string() + arg.substr(1);
    }
    const auto result = runJoin(args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_FALSE(result.err.empty());
    EXPECT_EQ(snapshotOf(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    ::testing::Values(UsageCase{"NoArguments", {}},
                      UsageCase{"MainFileAndFileList",
                                {"@/disc.gi", "--files", "@/disc (11).gi", "@/disc (12).gi", "-o", "@/o"}},
                      UsageCase{"FileListOfOne", {"--files", "@/disc (11).gi", "-o", "@/o"}},
                      UsageCase{"FileListWithoutOutput", {"--files", "@/disc (11).gi", "@/disc (12).gi"}},
                      UsageCase{"TwoSetsToOneOutputFile", {"-o", "@/o.iso", "@/disc.gi", "@/other.gi"}},
                      UsageCase{"UnknownOption", {"--frobnicate", "@/disc.gi"}},
                      UsageCase{"UnknownPriority", {"--priority", "fast", "@/disc.gi"}},
                      UsageCase{"PriorityWithoutLevel", {"@/disc.gi", "--priority"}},
                      UsageCase{"EmptyOutput", {"-o", "", "@/disc.gi"}}, UsageCase{"EmptyMainFile", {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Interruption ----

class Interrupt : public ::testing::TestWithParam<int> {};

// A join with no older output: once interrupted, no output of any name remains.
TEST_P(Interrupt, StopsRemovesTheOutputAndLeavesTheInputs) {
    TempDir dir;
    std::vector<std::string> args{"--files"};
    const auto parts = wholeDiskParts({1 << 20, 1 << 20, 1 << 20}, 7);
    for (const char* name : {"a", "b", "c"}) {
        writeFile(dir / name, parts[static_cast<std::size_t>(name[0] - 'a')]);
        args.push_back((dir / name).string());
    }
    const fs::path output = dir / "out.iso";
    args.insert(args.end(), {"-o", output.string()});
    const Snapshot before = snapshotOf(dir.path());

    // Held by the injector once half of the image is written, so the signal always lands mid-join.
    TempDir capture;
    ChildJoin join(startJoin(args, capture.path(), {},
                             "stop:" + output.string() + ".velkor-part:" + std::to_string(3 << 19)));
    std::string ended;
    ASSERT_TRUE(join.waitUntilStopped(ended)) << "the join ended before it was held: " << ended;
    ::kill(join.pid(), GetParam());
    ::kill(join.pid(), SIGCONT);
    const auto result = join.finish();

    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_FALSE(fs::exists(output));
    EXPECT_THAT(result.err, HasSubstr("interrupted"));
    EXPECT_THAT(result.err, HasSubstr(output.string()));
    EXPECT_THAT(result.err, HasSubstr("removed"));
    EXPECT_EQ(snapshotOf(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM), [](const auto& info) {
    return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
});

} // namespace
