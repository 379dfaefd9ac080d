// Faults from outside a running join: a second join meeting a running one, an unwritable standard
// output, rival joins to the same output, a refused priority. None may cost an input or a finished
// output, or leave a file unannounced. Signals and failing files mid-join: test_join_fault_table.cpp.
#include "cli_test_support.h"
#include "wait_until.h"
#include "whole_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace velkor::testing;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string OldImage = "an older image, to be kept until a new one is whole";

std::string at(const fs::path& dir, const std::string& name) {
    return (dir / name).string();
}

// Streamed, so that hundreds of MiB are never held twice in memory.
::testing::AssertionResult isJoinOf(const fs::path& output, const std::vector<fs::path>& inputs) {
    std::ifstream joined(output, std::ios::binary);
    if (!joined)
        return ::testing::AssertionFailure() << "cannot read " << output;
    std::vector<char> want(1 << 20);
    std::vector<char> got(1 << 20);
    std::uint64_t offset = 0;
    for (const auto& input : inputs) {
        std::ifstream source(input, std::ios::binary);
        while (source.read(want.data(), static_cast<std::streamsize>(want.size())) || source.gcount() > 0) {
            const auto count = static_cast<std::size_t>(source.gcount());
            joined.read(got.data(), static_cast<std::streamsize>(count));
            if (static_cast<std::size_t>(joined.gcount()) != count)
                return ::testing::AssertionFailure() << output << " ends early, near byte " << offset;
            if (std::memcmp(want.data(), got.data(), count) != 0)
                return ::testing::AssertionFailure()
                       << output << " differs within " << count << " bytes from byte " << offset;
            offset += count;
        }
    }
    if (joined.peek() != std::char_traits<char>::eof())
        return ::testing::AssertionFailure() << output << " is longer than " << offset << " bytes";
    return ::testing::AssertionSuccess();
}

[[noreturn]] void execJoin(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv{const_cast<char*>(VELKOR_JOIN_PATH)};
    for (auto& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(VELKOR_JOIN_PATH, argv.data());
    ::_exit(127);
}

// Runs velkor-join with stdin on /dev/null and stdout, stderr on the given descriptors; the raw status.
int runOnStreams(const std::vector<std::string>& args, int outFd, int errFd) {
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0)
            ::_exit(126);
        execJoin(args);
    }
    return waitForChild(pid);
}

// A lock as another join holds it.
int holdLock(const fs::path& path, int operation) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, operation | LOCK_NB) != 0)
        throw std::runtime_error("cannot lock " + path.string());
    return fd;
}

// ---- Where the filesystem cannot refuse in the rename ----

// Without --force the output may only take a free name. A filesystem that cannot refuse in the rename
// takes a new link instead; one that has no links either (FAT) a check just before a plain rename.
class JoinRenameFallback : public ::testing::TestWithParam<const char*> {};

TEST_P(JoinRenameFallback, PutsTheWholeJoinInPlaceAndLeavesNoIncompleteFile) {
    TempDir dir;
    std::vector<fs::path> inputs;
    std::vector<std::string> args{"-q", "--files"};
    const auto contents = wholeDiskParts({300000, 300017}, 40);
    for (std::size_t i = 0; i < 2; ++i) {
        inputs.push_back(dir / std::string(1, static_cast<char>('a' + i)));
        writeFile(inputs.back(), contents[i]);
        args.push_back(inputs.back().string());
    }
    const fs::path output = dir / "out.iso";
    args.insert(args.end(), {"-o", output.string()});
    const auto result = runJoinWithFault(args, std::string(GetParam()) + ":" + output.string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(isJoinOf(output, inputs));
    EXPECT_EQ(fs::hard_link_count(output), 1u) << "the incomplete file's name is still a second name";
    EXPECT_FALSE(fs::exists(dir / "out.iso.velkor-part"));

    // And a file that took the name meanwhile is still never replaced.
    const auto again = runJoinWithFault(args, std::string(GetParam()) + ":" + output.string());
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.err, HasSubstr("already exists"));
    EXPECT_TRUE(isJoinOf(output, inputs));
}

INSTANTIATE_TEST_SUITE_P(Filesystems, JoinRenameFallback, ::testing::Values("noreplace", "nolink"));

// ---- A second join while the first is held in the middle of its copy ----

// Held by a real join that the injector stops mid-write, not only by a lock the test takes.
TEST(JoinFaultHeld, SecondForcedJoinIsRefusedWhileTheFirstWritesAndTheFirstStillFinishes) {
    TempDir dir;
    std::vector<fs::path> inputs;
    std::vector<std::string> args{"-f", "-q", "--files"};
    const auto contents = wholeDiskParts({1u << 20, (1u << 20) + 4097, (1u << 20) + 2 * 4097}, 100);
    for (std::size_t i = 0; i < 3; ++i) {
        inputs.push_back(dir / std::string(1, static_cast<char>('a' + i)));
        writeFile(inputs.back(), contents[i]);
        args.push_back(inputs.back().string());
    }
    const fs::path output = dir / "out.iso";
    const fs::path part = dir / "out.iso.velkor-part";
    args.insert(args.end(), {"-o", output.string()});
    writeFile(output, OldImage);

    TempDir capture;
    ChildJoin first(startJoin(args, capture.path(), {}, "stop:" + part.string() + ":1000000"));
    std::string ended;
    ASSERT_TRUE(first.waitUntilStopped(ended)) << "the join ended before it was held: " << ended;
    const Snapshot held = snapshotOf(dir.path());

    const auto second = runJoin(args);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_THAT(second.err, HasSubstr(output.string()));
    EXPECT_THAT(second.err, HasSubstr("another join"));
    EXPECT_THAT(second.err, Not(HasSubstr("removed")));
    EXPECT_EQ(snapshotOf(dir.path()), held)
        << "the first join's incomplete file and the old output are untouched";

    // Nor may a join write over the first one's incomplete file as its own output, in any case of its name
    // (the same file where the filesystem folds case).
    for (const fs::path& onto : {part, dir / "OUT.ISO.Velkor-Part"}) {
        std::vector<std::string> ontoPart = args;
        ontoPart.back() = onto.string();
        const auto third = runJoin(ontoPart);
        EXPECT_EQ(third.exitCode, 1) << third.err;
        EXPECT_THAT(third.err, HasSubstr(onto.string() + ": this name is kept for the incomplete file"));
        EXPECT_EQ(snapshotOf(dir.path()), held) << "a join wrote over another join's incomplete file";
    }

    ::kill(first.pid(), SIGCONT);
    const auto done = first.finish();
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_TRUE(isJoinOf(output, inputs));
    EXPECT_FALSE(fs::exists(part));
}

// ---- Standard output that cannot be written: a pipe nobody reads, a full device ----

enum class Sink { ClosedPipe, DevFull };

struct SinkArranged {
    std::vector<std::string> args;
    int heldFd = -1; // released after the run
};

struct SinkCase {
    const char* name;
    Sink sink;
    std::function<SinkArranged(const fs::path& dir)> arrange;
    bool joins; // else the folder must be as it was
};

std::ostream& operator<<(std::ostream& out, const SinkCase& c) {
    return out << c.name;
}

class JoinFaultStdout : public ::testing::TestWithParam<SinkCase> {};

TEST_P(JoinFaultStdout, ExitsOneAfterCleaningUpAndAJoinStaysWhole) {
    const SinkCase& c = GetParam();
    if (c.sink == Sink::DevFull && !fs::is_character_file("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    TempDir capture;
    std::vector<fs::path> parts;
    const auto contents = wholeDiskParts({300001, 300002, 300003}, 1);
    for (std::size_t i = 1; i <= 3; ++i) {
        parts.push_back(dir / ("disc (1" + std::to_string(i) + ").gi"));
        writeFile(parts.back(), contents[i - 1]);
    }
    writeFile(dir / "out.iso", OldImage);
    const SinkArranged arranged = c.arrange(dir.path());
    const Snapshot before = snapshotOf(dir.path());

    int status = 0;
    std::string err;
    if (c.sink == Sink::ClosedPipe) {
        // No reader anywhere before the child starts: its first write meets EPIPE (and SIGPIPE).
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::close(fds[0]);
        status = runOnStreams(arranged.args, fds[1], fds[1]);
        ::close(fds[1]);
    } else {
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        const int errFd =
            ::open(at(capture.path(), "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(full, 0);
        ASSERT_GE(errFd, 0);
        status = runOnStreams(arranged.args, full, errFd);
        ::close(full);
        ::close(errFd);
        err = readFile(capture / "stderr.txt");
    }
    if (arranged.heldFd >= 0)
        ::close(arranged.heldFd);

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    if (c.sink == Sink::DevFull) {
        EXPECT_THAT(err, HasSubstr("cannot write to standard output"));
    }
    Snapshot after = snapshotOf(dir.path());
    if (c.joins) {
        EXPECT_TRUE(isJoinOf(dir / "out.iso", parts));
        after.erase("out.iso");
        Snapshot expected = before;
        expected.erase("out.iso");
        EXPECT_EQ(after, expected);
    } else {
        EXPECT_EQ(after, before);
    }
}

const SinkCase SinkCases[] = {
    {"ClosedPipeJoinFailsOnAHeldPart", Sink::ClosedPipe,
     [](const fs::path& d) {
         // Fails once the incomplete file exists, so its removal is reported into the dead pipe too.
         return SinkArranged{{"-f", "-o", at(d, "out.iso"), at(d, "disc.gi")},
                             holdLock(d / "disc (12).gi", LOCK_EX)};
     },
     false},
    {"ClosedPipeMissingFile", Sink::ClosedPipe,
     [](const fs::path& d) {
         return SinkArranged{
             {"-f", "--files", at(d, "disc (11).gi"), at(d, "absent"), "-o", at(d, "out.iso")}};
     },
     false},
    {"ClosedPipeJoinSucceeds", Sink::ClosedPipe,
     [](const fs::path& d) {
         return SinkArranged{{"-f", "-o", at(d, "out.iso"), at(d, "disc.gi")}};
     },
     true},
    {"FullDeviceDryRun", Sink::DevFull,
     [](const fs::path& d) {
         return SinkArranged{{"-n", at(d, "disc.gi")}};
     },
     false},
    {"FullDeviceJoinSucceeds", Sink::DevFull,
     [](const fs::path& d) {
         return SinkArranged{{"-f", "-o", at(d, "out.iso"), at(d, "disc.gi")}};
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(JoinFaultSinks, JoinFaultStdout, ::testing::ValuesIn(SinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Forced joins racing to one output ----

TEST(JoinFaultRivals, ForcedJoinsRacingToOneOutputNeverLoseAFinishedFile) {
    TempDir dir(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
    std::vector<fs::path> inputs;
    std::vector<std::string> args{"-f", "-q", "--files"};
    const auto contents = wholeDiskParts({2u << 20, (2u << 20) + 4097, (2u << 20) + 2 * 4097}, 200);
    for (std::size_t i = 0; i < 3; ++i) {
        inputs.push_back(dir / ("in" + std::to_string(i)));
        writeFile(inputs.back(), contents[i]);
        args.push_back(inputs.back().string());
    }
    const fs::path output = dir / "out.iso";
    args.insert(args.end(), {"-o", output.string()});

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        writeFile(output, OldImage);
        const Snapshot before = snapshotOf(dir.path());
        std::array<TempDir, 5> captures;
        std::vector<std::unique_ptr<ChildJoin>> joins;
        for (auto& capture : captures)
            joins.push_back(std::make_unique<ChildJoin>(startJoin(args, capture.path())));
        int joined = 0;
        for (auto& join : joins) {
            const auto result = join->finish();
            joined += result.exitCode == 0;
            if (result.exitCode == 0) {
                // Others may still run: what a finished join put in place must be whole at once.
                EXPECT_TRUE(isJoinOf(output, inputs)) << "while the other joins go on";
            } else {
                EXPECT_EQ(result.exitCode, 1) << result.err;
                // Losing the race is the only reason to fail here.
                EXPECT_THAT(result.err, AnyOf(HasSubstr(output.string() +
                                                        ".velkor-part: the file is in use by another join"),
                                              HasSubstr("kept changing while the join tried to open it")));
            }
        }
        EXPECT_FALSE(fs::exists(dir / "out.iso.velkor-part"));
        if (joined > 0) {
            EXPECT_TRUE(isJoinOf(output, inputs));
        } else {
            EXPECT_EQ(readFile(output), OldImage);
        }
        Snapshot after = snapshotOf(dir.path());
        Snapshot expected = before;
        after.erase("out.iso");
        expected.erase("out.iso");
        EXPECT_EQ(after, expected);
    }
}

// ---- A priority the system refuses, over an existing output ----

struct PriorityCase {
    const char* level;
    bool (*mayRaise)(); // run in the child as the user that will join
};

std::ostream& operator<<(std::ostream& out, const PriorityCase& c) {
    return out << c.level;
}

class JoinFaultPriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(JoinFaultPriority, RefusedAsNobodyWithForceDestroysNothing) {
    TempDir dir;
    const auto contents = wholeDiskParts({100001, 100002}, 1);
    for (std::size_t i = 1; i <= 2; ++i)
        writeFile(dir / ("disc (1" + std::to_string(i) + ").gi"), contents[i - 1]);
    writeFile(dir / "out.iso", OldImage);
    if (::geteuid() == 0) {
        // Root would be allowed; nobody must be able to reach and write everything but the priority.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    }
    const Snapshot before = snapshotOf(dir.path());

    const RunResult result = runJoinUnprivileged({"-f", "-q", "--priority", GetParam().level, "-o",
                                                  at(dir.path(), "out.iso"), at(dir.path(), "disc.gi")},
                                                 GetParam().mayRaise);
    const int code = result.exitCode;
    const std::string& err = result.err;
    if (code == ChildUnarranged)
        GTEST_SKIP() << "the child cannot drop to user nobody";
    if (code == ChildSkipped)
        GTEST_SKIP() << "this user may raise the priority to " << GetParam().level << " after all";

    EXPECT_EQ(code, 1) << err;
    EXPECT_THAT(err, HasSubstr("priority"));
    EXPECT_THAT(err, Not(HasSubstr("removed"))) << "nothing may be created before the priority holds";
    EXPECT_EQ(snapshotOf(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    JoinFaultLevels, JoinFaultPriority,
    ::testing::Values(PriorityCase{"high", [] { return ::setpriority(PRIO_PROCESS, 0, -10) == 0; }},
                      PriorityCase{"realtime",
                                   [] {
                                       sched_param param{};
                                       param.sched_priority = ::sched_get_priority_min(SCHED_RR);
                                       return ::sched_setscheduler(0, SCHED_RR, &param) == 0;
                                   }}),
    [](const auto& info) { return std::string(info.param.level); });

} // namespace
