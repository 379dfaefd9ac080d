// Faults from outside a running join: signals, an unwritable standard output, rival joins to the same
// output, a refused priority. None may cost an input or a finished output, or leave a file unannounced.
#include "cli_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace velkor::testing;

const std::string OldImage = "an older image, to be kept until a new one is whole";

std::string at(const fs::path& dir, const std::string& name) {
    return (dir / name).string();
}

bool mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::int64_t sizeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int waitStatus(pid_t pid, int options = 0) {
    int status = 0;
    while (::waitpid(pid, &status, options) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    return status;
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
    return waitStatus(pid);
}

// A lock as another join holds it.
int holdLock(const fs::path& path, int operation) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, operation | LOCK_NB) != 0)
        throw std::runtime_error("cannot lock " + path.string());
    return fd;
}

// A started join that is killed and reaped however the test leaves, so no stopped child outlives it.
class ChildJoin final {
public:
    explicit ChildJoin(RunningJoin join) : m_join(std::move(join)) {}
    ~ChildJoin() {
        if (m_join.pid > 0) {
            ::kill(m_join.pid, SIGKILL);
            waitStatus(m_join.pid);
        }
    }
    ChildJoin(const ChildJoin&) = delete;
    ChildJoin& operator=(const ChildJoin&) = delete;

    pid_t pid() const { return m_join.pid; }
    RunResult finish() {
        RunResult result = waitJoin(m_join);
        m_join.pid = -1;
        return result;
    }
    // Reaped elsewhere (a waitpid that saw it end): what it said on stderr.
    std::string reaped() {
        m_join.pid = -1;
        return readFile(m_join.errFile);
    }

private:
    RunningJoin m_join;
};

// ---- A join caught in the middle: three 64 MiB inputs, an older output it must not lose ----

class JoinFaultMidJoin : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < 3; ++i) {
            m_inputs.push_back(m_dir / std::string(1, static_cast<char>('a' + i)));
            writeFile(m_inputs.back(), randomBytes(64u << 20, 100 + i));
        }
        m_args = {"-f", "-q", "--files"};
        for (const auto& input : m_inputs)
            m_args.push_back(input.string());
        m_args.insert(m_args.end(), {"-o", output().string()});
        writeFile(output(), OldImage);
        m_before = snapshotOf(m_dir.path());
    }

    fs::path output() const { return m_dir / "out.iso"; }
    fs::path part() const { return m_dir / "out.iso.part"; }
    std::int64_t total() const { return 3 * (64 << 20); }

    // Starts the join and stops it (SIGSTOP, seen by waitpid) while less than half is written, so that
    // whatever is sent next arrives long before the end. Empty when every try got past that first.
    std::unique_ptr<ChildJoin> stopMidJoin(const fs::path& capture) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            writeFile(output(), OldImage); // a try that finished replaced it
            auto join = std::make_unique<ChildJoin>(startJoin(m_args, capture));
            for (int i = 0; i < 200000 && sizeOf(part()) <= 0; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            ::kill(join->pid(), SIGSTOP);
            const int status = waitStatus(join->pid(), WUNTRACED);
            if (!WIFSTOPPED(status)) {
                m_tries += "try " + std::to_string(attempt) + " ended first: " + join->reaped() + "\n";
                continue;
            }
            const std::int64_t written = sizeOf(part());
            if (written > 0 && written < total() / 2)
                return join;
            m_tries += "try " + std::to_string(attempt) + " stopped at " + std::to_string(written) + "\n";
            ::kill(join->pid(), SIGCONT);
            join->finish();
        }
        return nullptr;
    }

    TempDir m_dir{fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()};
    std::vector<fs::path> m_inputs;
    std::vector<std::string> m_args;
    Snapshot m_before;
    std::string m_tries;
};

TEST_F(JoinFaultMidJoin, KilledJoinLeavesOnlyItsPartWhichTheNextForcedJoinTakesOver) {
    TempDir capture;
    auto join = stopMidJoin(capture.path());
    ASSERT_TRUE(join) << m_tries;
    ::kill(join->pid(), SIGKILL);
    const auto killed = join->finish();
    EXPECT_EQ(killed.exitCode, -1);

    Snapshot after = snapshotOf(m_dir.path());
    EXPECT_EQ(after.count("out.iso.part"), 1u);
    after.erase("out.iso.part");
    EXPECT_EQ(after, m_before) << "a killed join may add its .part, and nothing else";

    const auto again = runJoin(m_args);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(isJoinOf(output(), m_inputs));
    after = snapshotOf(m_dir.path());
    Snapshot expected = m_before;
    after.erase("out.iso");
    expected.erase("out.iso");
    EXPECT_EQ(after, expected) << "the stale .part must be gone and the inputs unchanged";
}

// Held by a real join that is stopped mid-write, not only by a lock the test takes.
TEST_F(JoinFaultMidJoin, SecondForcedJoinIsRefusedWhileTheFirstWritesAndTheFirstStillFinishes) {
    TempDir capture;
    auto first = stopMidJoin(capture.path());
    ASSERT_TRUE(first) << m_tries;
    const Snapshot held = snapshotOf(m_dir.path());

    const auto second = runJoin(m_args);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_TRUE(mentions(second.err, output().string())) << second.err;
    EXPECT_TRUE(mentions(second.err, "another join")) << second.err;
    EXPECT_FALSE(mentions(second.err, "removed")) << second.err;
    EXPECT_EQ(snapshotOf(m_dir.path()), held) << "the first join's .part and the old output are untouched";

    ::kill(first->pid(), SIGCONT);
    const auto done = first->finish();
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_TRUE(isJoinOf(output(), m_inputs));
    EXPECT_FALSE(fs::exists(part()));
}

class JoinFaultStopSignal : public JoinFaultMidJoin, public ::testing::WithParamInterface<int> {};

TEST_P(JoinFaultStopSignal, InterruptsRemovesThePartAndKeepsTheOldOutput) {
    TempDir capture;
    auto join = stopMidJoin(capture.path());
    ASSERT_TRUE(join) << m_tries;
    // Pending while stopped: the join meets it the moment it runs again.
    ::kill(join->pid(), GetParam());
    ::kill(join->pid(), SIGCONT);
    const auto result = join->finish();

    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_TRUE(mentions(result.err, "interrupted")) << result.err;
    EXPECT_TRUE(mentions(result.err, part().string() + ": the incomplete output was removed")) << result.err;
    EXPECT_EQ(snapshotOf(m_dir.path()), m_before);
}

INSTANTIATE_TEST_SUITE_P(JoinFaultSignals, JoinFaultStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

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
    for (std::size_t i = 1; i <= 3; ++i) {
        parts.push_back(dir / ("disc (1" + std::to_string(i) + ").gi"));
        writeFile(parts.back(), randomBytes(300000 + i, i));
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
        EXPECT_TRUE(mentions(err, "cannot write to standard output")) << err;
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
         // Fails once the .part exists, so its removal is reported into the dead pipe too.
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
    for (std::size_t i = 0; i < 3; ++i) {
        inputs.push_back(dir / ("in" + std::to_string(i)));
        writeFile(inputs.back(), randomBytes((2u << 20) + 4097 * i, 200 + i));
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
                EXPECT_TRUE(mentions(result.err, output.string() + ": the file is in use by another join") ||
                            mentions(result.err, "kept changing while the join tried to open it"))
                    << result.err;
            }
        }
        EXPECT_FALSE(fs::exists(dir / "out.iso.part"));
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
    for (std::size_t i = 1; i <= 2; ++i)
        writeFile(dir / ("disc (1" + std::to_string(i) + ").gi"), randomBytes(100000 + i, i));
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
    EXPECT_TRUE(mentions(err, "priority")) << err;
    EXPECT_FALSE(mentions(err, "removed")) << "nothing may be created before the priority holds: " << err;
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
