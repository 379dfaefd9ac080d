#include "core/join/join_worker.h"

#include "incomplete_file.h"
#include "temp_dir.h"
#include "wait_until.h"

#include "join_worker_access.h"
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

using namespace velkor;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using velkor::testing::markAsIncomplete;
using velkor::testing::randomBytes;
using velkor::testing::readFile;
using velkor::testing::TempDir;
using velkor::testing::waitForChild;
using velkor::testing::waitUntil;
using velkor::testing::writeFile;

namespace {

// How one filesystem is made and mounted. "@img" and "@dir" stand for the image file and the mount point.
struct Filesystem {
    const char* name;
    // A device node the mount cannot work without.
    const char* device;
    // Size of the image file; empty for a filesystem without one.
    const char* imageSize;
    std::vector<std::string> mkfs;
    std::vector<std::string> mount;
    // Unmounted with fusermount rather than umount.
    bool fuse;
};

const Filesystem Filesystems[] = {
    {"tmpfs", nullptr, "", {}, {"mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", "@dir"}, false},
    {"ext4",
     "/dev/loop-control",
     "64M",
     {"mkfs.ext4", "-q", "-F", "@img"},
     {"mount", "-o", "loop", "@img", "@dir"},
     false},
    // mkfs.xfs refuses anything under 300 MB; the image is sparse, so it costs nothing.
    {"xfs",
     "/dev/loop-control",
     "320M",
     {"mkfs.xfs", "-q", "-f", "@img"},
     {"mount", "-o", "loop", "@img", "@dir"},
     false},
    // The FUSE driver refuses link() and RENAME_NOREPLACE, so a join to a free name takes the last-resort
    // rename after an lstat check.
    {"fat",
     "/dev/fuse",
     "64M",
     {"mkfs.vfat", "-F", "32", "@img"},
     {"fusefat", "-o", "rw+", "@img", "@dir"},
     true},
};

void PrintTo(const Filesystem& fs, std::ostream* os) {
    *os << fs.name;
}

// Runs a command with its output in `log`; its exit status, 127 when it could not be started.
int run(std::vector<std::string> args, const std::string& image, const std::string& dir,
        const std::string& log) {
    for (std::string& arg : args) {
        if (arg == "@img")
            arg = image;
        else if (arg == "@dir")
            arg = dir;
    }
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return 127;
    const int status = waitForChild(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string lastLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::string last;
    while (std::getline(file, line))
        if (!line.empty())
            last = line;
    return last;
}

// A filesystem mounted for one test, unmounted however the test ends.
class Mount final {
public:
    Mount(const Filesystem& fs, const std::filesystem::path& base)
        : m_fs(fs), m_dir((base / "mnt").string()), m_image((base / "image").string()),
          m_log((base / "log").string()) {}
    ~Mount() { unmount(); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    // Why the filesystem cannot be had here, or nothing once it is mounted.
    std::optional<std::string> mount() {
        if (::geteuid() != 0)
            return std::string("mounting ") + m_fs.name + " needs root";
        if (m_fs.device && ::access(m_fs.device, F_OK) != 0)
            return std::string("no ") + m_fs.device + " on this machine, so " + m_fs.name +
                   " cannot be mounted";
        std::filesystem::create_directory(m_dir);
        if (*m_fs.imageSize) {
            if (const int status = run({"truncate", "-s", m_fs.imageSize, "@img"}, m_image, m_dir, m_log))
                return failed("truncate", status);
            if (const int status = run(m_fs.mkfs, m_image, m_dir, m_log))
                return failed(m_fs.mkfs[0], status);
        }
        if (const int status = run(m_fs.mount, m_image, m_dir, m_log))
            return failed(m_fs.mount[0], status);
        m_mounted = true;
        // A command that reports success without mounting would let the test run on the wrong filesystem.
        struct stat inside {};
        struct stat outside {};
        if (::stat(m_dir.c_str(), &inside) != 0 || ::stat(folderAbove().c_str(), &outside) != 0 ||
            inside.st_dev == outside.st_dev)
            return std::string(m_fs.mount[0]) + " reported success but nothing is mounted on " + m_dir;
        return std::nullopt;
    }

    const std::string& dir() const { return m_dir; }

private:
    std::string folderAbove() const { return std::filesystem::path(m_dir).parent_path().string(); }

    std::string failed(const std::string& tool, int status) const {
        if (status == 127)
            return tool + " is not available here, so " + m_fs.name + " cannot be tested";
        return tool + " failed (exit " + std::to_string(status) + "), so " + m_fs.name +
               " cannot be tested here: " + lastLine(m_log);
    }

    void unmount() {
        if (!m_mounted)
            return;
        if (m_fs.fuse && run({"fusermount", "-u", "@dir"}, m_image, m_dir, m_log) == 0)
            return;
        if (::umount2(m_dir.c_str(), 0) == 0)
            return;
        // Detached at least, so that removing the temporary folder never reaches into the mount.
        ::umount2(m_dir.c_str(), MNT_DETACH);
    }

    const Filesystem& m_fs;
    std::string m_dir;
    std::string m_image;
    std::string m_log;
    bool m_mounted = false;
};

// Records the worker's reports; the test thread waits for the end.
struct Reports {
    std::mutex mutex;
    std::optional<FileFailure> error;
    std::promise<void> endedPromise;
    std::future<void> endedFuture = endedPromise.get_future();

    bool waitEnded() { return velkor::testing::readyWithin(endedFuture); }
};

// Nothing when the file is missing or cannot be read.
std::optional<std::string> contentOf(const std::string& path) {
    try {
        return readFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

class JoinFilesystem : public ::testing::TestWithParam<Filesystem> {
protected:
    void SetUp() override {
        if (auto reason = mount.mount())
            GTEST_SKIP() << *reason;
        std::filesystem::create_directory(outside);
    }

    static std::vector<std::pair<std::string, std::string>> defaultInputs() {
        return {
            {"a.gi", randomBytes(1000, 11)},
            {"b.gi", randomBytes(JoinWorker::BlockSize + 1, 12)},
            {"c.gi", ""},
            {"d.gi", randomBytes(5000, 13)},
        };
    }

    // Writes the inputs into `folder` (by default with an empty one and one a byte over a block) and
    // returns what they join to.
    std::string
    writeInputs(const std::string& folder,
                const std::vector<std::pair<std::string, std::string>>& contents = defaultInputs()) {
        inputs.clear();
        std::string joined;
        for (const auto& [name, bytes] : contents) {
            inputs.push_back(folder + "/" + name);
            writeFile(inputs.back(), bytes);
            joined += bytes;
        }
        return joined;
    }

    // Starts a join that pauses as input `pauseAt` begins (none: never).
    void start(ExistingOutput existing, std::optional<std::size_t> pauseAt = std::nullopt) {
        worker.reset();
        reports = std::make_unique<Reports>();
        JoinCallbacks callbacks;
        callbacks.fileBegins = [this, pauseAt](std::size_t index, const std::string&) {
            if (pauseAt == index)
                worker->pause();
        };
        callbacks.failed = [r = reports.get()](const FileFailure& e) {
            std::lock_guard lock(r->mutex);
            r->error = e;
        };
        callbacks.ended = [r = reports.get()] { r->endedPromise.set_value(); };
        worker = std::make_unique<JoinWorker>(callbacks);
        ASSERT_TRUE(velkor::testing::startJoin(*worker, inputs, output, existing));
        if (pauseAt) {
            ASSERT_TRUE(waitUntil([&] { return worker->isPaused(); }));
        }
    }

    std::string failure() const { return reports && reports->error ? reports->error->message() : ""; }

    void finish() {
        ASSERT_TRUE(reports->waitEnded());
        worker->wait();
    }

    const Filesystem& fs = GetParam();
    // Declared in this order so that the worker closes its files, then the filesystem is unmounted, then
    // the folder removed.
    TempDir base;
    Mount mount{fs, base.path()};
    const std::string outside = base.file("outside");
    std::string output = mount.dir() + "/out.iso";
    std::string part = partPathFor(output);
    std::vector<std::string> inputs;
    std::unique_ptr<Reports> reports;
    std::unique_ptr<JoinWorker> worker;
};

TEST_P(JoinFilesystem, FreshJoinIsTheConcatenationWithInputsOnItOrOnAnotherFilesystem) {
    // Inputs elsewhere make the copy cross filesystems, where the kernel copy gives way to read and write.
    for (const std::string& folder : {outside, mount.dir()}) {
        SCOPED_TRACE(folder);
        const std::string expected = writeInputs(folder);
        ASSERT_NO_FATAL_FAILURE(start(ExistingOutput::Refuse));
        ASSERT_NO_FATAL_FAILURE(finish());
        EXPECT_EQ(worker->outcome(), JoinOutcome::Completed) << failure();
        EXPECT_EQ(readFile(output), expected);
        EXPECT_FALSE(std::filesystem::exists(part));
        EXPECT_FALSE(worker->partFileLeft());
        std::filesystem::remove(output);
    }
}

TEST_P(JoinFilesystem, ReplaceWritesTheNewBytesOverAnExistingOutput) {
    const std::string expected = writeInputs(mount.dir());
    writeFile(output, std::string(200'000, 'z'));
    ASSERT_NO_FATAL_FAILURE(start(ExistingOutput::Replace));
    ASSERT_NO_FATAL_FAILURE(finish());
    EXPECT_EQ(worker->outcome(), JoinOutcome::Completed) << failure();
    EXPECT_EQ(readFile(output), expected);
    EXPECT_FALSE(std::filesystem::exists(part));
}

TEST_P(JoinFilesystem, RefuseLeavesAnOutputThatAppearedWhileTheJoinRan) {
    writeInputs(mount.dir());
    ASSERT_NO_FATAL_FAILURE(start(ExistingOutput::Refuse, 0));
    const std::string theirs = randomBytes(70'000, 21);
    writeFile(output, theirs);
    worker->resume();
    ASSERT_NO_FATAL_FAILURE(finish());

    EXPECT_EQ(worker->outcome(), JoinOutcome::Failed);
    ASSERT_TRUE(reports->error);
    EXPECT_EQ(reports->error->file, output) << reports->error->message();
    EXPECT_TRUE(reports->error->partFileLeft);
    EXPECT_EQ(readFile(output), theirs);
    EXPECT_TRUE(worker->partFileLeft());
    EXPECT_TRUE(std::filesystem::exists(part));

    const PartRemovalResult removal = worker->removePartFile();
    EXPECT_EQ(removal.kind, PartRemoval::Removed) << removal.reason;
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_EQ(readFile(output), theirs);
}

TEST_P(JoinFilesystem, StopKeepsTheOldOutputAndAddsOnlyThePartFile) {
    writeInputs(outside);
    const std::string old = randomBytes(100'000, 31);
    writeFile(output, old);
    const std::set<std::string> before = namesIn(mount.dir());
    // Paused once the first input is copied, so the part file holds real bytes when the join stops.
    ASSERT_NO_FATAL_FAILURE(start(ExistingOutput::Replace, 1));
    worker->stop();
    ASSERT_NO_FATAL_FAILURE(finish());

    EXPECT_EQ(worker->outcome(), JoinOutcome::Stopped);
    EXPECT_TRUE(worker->partFileLeft());
    EXPECT_EQ(readFile(output), old);
    std::set<std::string> expected = before;
    expected.insert(partPathFor("out.iso"));
    EXPECT_EQ(namesIn(mount.dir()), expected);
    EXPECT_EQ(readFile(part), readFile(inputs[0]));

    const PartRemovalResult removal = worker->removePartFile();
    EXPECT_EQ(removal.kind, PartRemoval::Removed) << removal.reason;
    EXPECT_EQ(namesIn(mount.dir()), before);
    EXPECT_EQ(readFile(output), old);
}

// FAT folds case: A.GI and a.gi are one file, whatever inode numbers its driver hands out for each.
TEST_P(JoinFilesystem, NamesInAnotherCaseAreOneFileWhereTheFilesystemFoldsCase) {
    if (std::string(fs.name) != "fat")
        GTEST_SKIP() << fs.name << " tells the case of a name apart";
    writeInputs(mount.dir());
    output = mount.dir() + "/B.GI";
    ASSERT_NO_FATAL_FAILURE(start(ExistingOutput::Replace));
    ASSERT_NO_FATAL_FAILURE(finish());
    EXPECT_EQ(worker->outcome(), JoinOutcome::Failed);
    ASSERT_TRUE(reports->error);
    EXPECT_EQ(reports->error->file, inputs[1]) << reports->error->message();
    EXPECT_THAT(reports->error->reason, HasSubstr("is the output file"));
    EXPECT_FALSE(reports->error->partFileLeft);

    // Two joins to out.iso and OUT.ISO meet at one incomplete file: the second is refused.
    const std::string expected = writeInputs(outside);
    output = mount.dir() + "/out.iso";
    ASSERT_NO_FATAL_FAILURE(start(ExistingOutput::Replace, 1));
    Reports second;
    JoinCallbacks rivalReports;
    rivalReports.failed = [&](const FileFailure& e) {
        std::lock_guard lock(second.mutex);
        second.error = e;
    };
    rivalReports.ended = [&] { second.endedPromise.set_value(); };
    JoinWorker rival(rivalReports);
    ASSERT_TRUE(velkor::testing::startJoin(rival, inputs, mount.dir() + "/OUT.ISO"));
    ASSERT_TRUE(second.waitEnded());
    EXPECT_EQ(rival.outcome(), JoinOutcome::Failed);
    ASSERT_TRUE(second.error);
    EXPECT_THAT(second.error->reason, HasSubstr("another join"));
    worker->resume();
    ASSERT_NO_FATAL_FAILURE(finish());
    EXPECT_EQ(worker->outcome(), JoinOutcome::Completed) << failure();
    EXPECT_TRUE(contentOf(output) == expected);
}

// On fusefat a stale file emptied with ftruncate keeps its old size over freed clusters: later writes fail
// with EPERM, or "succeed" into a broken file. The join must make a fresh file instead.
TEST_P(JoinFilesystem, APartFileLeftByACrashedJoinIsTakenOver) {
    struct Join {
        std::string output;
        std::vector<std::pair<std::string, std::string>> inputs;
    };
    // A join of many clusters, and one that fits in the first cluster of a FAT file. Each has its own
    // output, so that a broken file from one cannot hide the other's.
    const Join joins[] = {{"out.iso", defaultInputs()}, {"tiny.iso", {{"tiny.gi", randomBytes(100, 42)}}}};
    for (const Join& join : joins) {
        SCOPED_TRACE(join.output);
        output = mount.dir() + "/" + join.output;
        part = partPathFor(output);
        const std::string expected = writeInputs(mount.dir(), join.inputs);
        // Longer than the join, so any of it left behind would show.
        writeFile(part, randomBytes(150'000, 41));
        markAsIncomplete(part, join.output);
        ASSERT_NO_FATAL_FAILURE(start(ExistingOutput::Refuse));
        ASSERT_NO_FATAL_FAILURE(finish());
        EXPECT_EQ(worker->outcome(), JoinOutcome::Completed) << failure();
        // Checked without throwing, so that the second join runs after a failed first.
        std::error_code error;
        const auto size = std::filesystem::file_size(output, error);
        EXPECT_FALSE(error) << error.message();
        EXPECT_EQ(size, expected.size());
        EXPECT_TRUE(contentOf(output) == expected) << "the output is missing, unreadable or differs";
        EXPECT_FALSE(std::filesystem::exists(part));
    }
}

INSTANTIATE_TEST_SUITE_P(Mounted, JoinFilesystem, ::testing::ValuesIn(Filesystems),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
