/*
 * Runs whole joins on real files in temporary folders and checks the bytes written, the order of
 * reports and the state left by pause, stop, failure and priority changes. A Recorder turns the
 * worker's callbacks into a list of events and a future, so a test starts a join, waits for that
 * future and only then reads what was recorded. The fixture for control tests pauses the worker
 * from inside its first file report, which gives the test thread a fixed point at which no byte
 * has been copied. Further tests drive the block copier directly and repeat priority changes as an
 * unprivileged user.
 */
#include "core/join/block_copier.h"
#include "core/join/join_worker.h"

#include "as_nobody.h"
#include "incomplete_file.h"
#include "temp_dir.h"
#include "wait_until.h"

#include "join_worker_access.h"
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace velkor;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using velkor::testing::randomBytes;
using velkor::testing::readFile;
using velkor::testing::TempDir;
using velkor::testing::waitUntil;
using velkor::testing::writeFile;

namespace {

// Records the worker's reports; the test thread waits for the end.
struct Recorder {
    // Guards events and error, which are written from the worker's reports. Tests read both
    // without the lock, but only after the ended future is ready, which orders those reads after
    // the writes.
    std::mutex mutex;
    std::vector<std::string> events;
    std::optional<FileFailure> error;
    // A promise can be set once, and a second set_value throws, so one Recorder serves one join.
    // Tests that run a further join create another Recorder or filter the repeated call.
    std::promise<void> endedPromise;
    // Must stay declared after endedPromise, because members are initialised in declaration order
    // and this one is taken from the promise.
    std::future<void> endedFuture = endedPromise.get_future();

    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }

    // The callbacks hold a pointer to this Recorder, so it must stay in place and outlive the
    // worker that calls them. Tests declare it before the worker for that reason.
    JoinCallbacks callbacks() {
        JoinCallbacks cb;
        cb.started = [this] { add("started"); };
        cb.fileBegins = [this](std::size_t i, const std::string& path) {
            // Keeps only the file name, so the expected events do not depend on the temporary
            // folder's path.
            add("file " + std::to_string(i) + " " + std::filesystem::path(path).filename().string());
        };
        cb.completed = [this] { add("completed"); };
        cb.failed = [this](const FileFailure& e) {
            // add() takes and releases the mutex itself. Calling it with the lock below already
            // held would deadlock, since std::mutex is not recursive.
            add("failed");
            std::lock_guard lock(mutex);
            error = e;
        };
        cb.ended = [this] { endedPromise.set_value(); };
        return cb;
    }

    bool waitEnded() { return velkor::testing::readyWithin(endedFuture); }
};

// True when no one holds a lock on the file any more, that is, the join closed it.
bool unlocked(const std::string& path) {
    // A flock lock belongs to one opening of the file, not to the process. This fresh descriptor
    // therefore conflicts with a lock the worker still holds, although both are in the same
    // program. A missing file yields false, so a true result also proves that the file exists.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    // LOCK_NB makes a held lock an immediate failure instead of a wait. A lock won here is
    // released by the close that follows.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

TEST(JoinWorker, JoinsInputsInOrderAndReplacesAnExistingOutput) {
    TempDir dir;
    writeFile(dir.file("a"), "abc");
    // An empty input adds no bytes but must still be reported in its turn, as "file 1 b".
    writeFile(dir.file("b"), "");
    writeFile(dir.file("c"), "12345");
    // One byte more than a block, so this input cannot be finished in a single block step.
    writeFile(dir.file("block"), randomBytes(JoinWorker::BlockSize + 1, 1));
    // Longer than the 61,449 joined bytes, so an output overwritten without being cut to its new
    // length would show its old tail in the comparison.
    writeFile(dir.file("out.iso"), std::string(100'000, 'z'));

    Recorder rec;
    JoinWorker worker(rec.callbacks());
    ASSERT_TRUE(velkor::testing::startJoin(
        worker, {dir.file("a"), dir.file("b"), dir.file("c"), dir.file("block")}, dir.file("out.iso")));
    ASSERT_TRUE(rec.waitEnded());
    worker.wait();

    EXPECT_EQ(readFile(dir.file("out.iso")), "abc12345" + readFile(dir.file("block")));
    // Compares the whole list, so a repeated, missing or misplaced report fails as well as a wrong
    // one.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"started", "file 0 a", "file 1 b", "file 2 c",
                                                    "file 3 block", "completed"}));
    EXPECT_EQ(worker.outcome(), JoinOutcome::Completed);
    EXPECT_FALSE(worker.isRunning());
    // The two short texts give 3 + 5 = 8 bytes and the block file gives 61,440 + 1, so the count
    // must be 61,449.
    EXPECT_EQ(worker.bytesCopied(), 8 + static_cast<std::int64_t>(JoinWorker::BlockSize) + 1);
}

// Each of the 300 inputs holds its own number, so the output begins "0;1;2;" and a lost, repeated
// or swapped file changes the text.
TEST(JoinWorker, JoinsMoreThan255Inputs) {
    TempDir dir;
    std::vector<std::string> inputs;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        inputs.push_back(dir.file("p" + std::to_string(i)));
        writeFile(inputs.back(), std::to_string(i) + ";");
        expected += std::to_string(i) + ";";
    }
    Recorder rec;
    JoinWorker worker(rec.callbacks());
    ASSERT_TRUE(velkor::testing::startJoin(worker, inputs, dir.file("out")));
    ASSERT_TRUE(rec.waitEnded());
    EXPECT_EQ(readFile(dir.file("out")), expected);
}

// The window reads the count from its own thread while the worker copies.
TEST(JoinWorker, ProgressReadDuringTheCopyNeverGoesBackNorPastTheTotal) {
    TempDir dir;
    // 300 blocks of 61,440 bytes and 123 more make 18,432,123 bytes, so two inputs give
    // 36,864,246. The size gives the loop below time to read the count while the copy is under
    // way.
    const std::string data = randomBytes(300 * JoinWorker::BlockSize + 123, 4);
    writeFile(dir.file("a"), data);
    writeFile(dir.file("b"), data);
    const auto total = static_cast<std::int64_t>(2 * data.size());

    Recorder rec;
    JoinWorker worker(rec.callbacks());
    ASSERT_TRUE(velkor::testing::startJoin(worker, {dir.file("a"), dir.file("b")}, dir.file("out")));
    std::int64_t last = 0;
    // A wait of zero only asks whether the join has ended, so the loop keeps reading the count as
    // fast as it can.
    while (rec.endedFuture.wait_for(0s) != std::future_status::ready) {
        const std::int64_t now = worker.bytesCopied();
        ASSERT_GE(now, last);
        ASSERT_LE(now, total);
        last = now;
    }
    // The total is compared exactly only once the worker is finished; in the loop it is just the
    // upper limit.
    worker.wait();
    EXPECT_EQ(worker.outcome(), JoinOutcome::Completed);
    EXPECT_EQ(worker.bytesCopied(), total);
    EXPECT_EQ(readFile(dir.file("out")), data + data);
}

// Gives each control test two inputs and a worker that pauses itself. A test waits for isPaused(),
// acts on the held join, then resumes or stops it and waits for the recorder.
class JoinWorkerControl : public ::testing::Test {
protected:
    void SetUp() override {
        // Several blocks each; the pause below lands before the first of them whatever the size, so the
        // files stay small enough for thousands of repeats under a thread sanitizer.
        static const std::string one = randomBytes(5 * JoinWorker::BlockSize + 17, 2);
        static const std::string two = randomBytes(3 * JoinWorker::BlockSize + 5, 3);
        writeFile(dir.file("one"), one);
        writeFile(dir.file("two"), two);
        inputs = {dir.file("one"), dir.file("two")};
        // Pause as the first file begins, so the pause always lands before any byte is copied.
        callbacks = rec.callbacks();
        // Keeps the recorder's own handler, so that the wrapper below can still log the file.
        // Calling callbacks.fileBegins from inside the wrapper would call the wrapper itself.
        auto begins = callbacks.fileBegins;
        callbacks.fileBegins = [this, begins](std::size_t i, const std::string& p) {
            begins(i, p);
            if (i == 0 && pauseAtFirstFile)
                worker->pause();
        };
        // Built after the wrapper is in place. A test that changes callbacks later has to build a
        // new worker to have the change used.
        worker = std::make_unique<JoinWorker>(callbacks);
    }

    TempDir dir;
    std::vector<std::string> inputs;
    Recorder rec;
    JoinCallbacks callbacks;
    // Read from inside the worker's report, so tests change it only while no join of this worker
    // is running.
    bool pauseAtFirstFile = true;
    // Declared last and so destroyed first, while the recorder and the folder its callbacks and
    // files depend on still exist.
    std::unique_ptr<JoinWorker> worker;
};

// A paused worker still counts as running: its byte count stands still and it refuses a second
// join, and after resume the output is the same as without a pause.
TEST_F(JoinWorkerControl, PauseHoldsAndResumeGivesTheSameBytes) {
    ASSERT_TRUE(velkor::testing::startJoin(*worker, inputs, dir.file("out")));
    ASSERT_TRUE(waitUntil([&] { return worker->isPaused(); }));
    // The pause comes before any byte is copied, so a worker that ignored it would move this count
    // during the 50 ms below.
    const auto held = worker->bytesCopied();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(worker->bytesCopied(), held);
    EXPECT_TRUE(worker->isRunning());
    EXPECT_FALSE(velkor::testing::startJoin(*worker, inputs, dir.file("other")))
        << "a second worker must not start";

    worker->resume();
    ASSERT_TRUE(rec.waitEnded());
    EXPECT_EQ(worker->outcome(), JoinOutcome::Completed);
    EXPECT_EQ(readFile(dir.file("out")), readFile(dir.file("one")) + readFile(dir.file("two")));
}

// Once stop() returns, the files must already be closed, so the checks on them come before the
// wait for the ended report.
TEST_F(JoinWorkerControl, StopWakesAPausedWorkerAndClosesBothFilesBeforeReturning) {
    ASSERT_TRUE(velkor::testing::startJoin(*worker, inputs, dir.file("out")));
    ASSERT_TRUE(waitUntil([&] { return worker->isPaused(); }));
    worker->stop();
    // The lock probe also needs the part file to be there, so this shows both that a stopped join
    // leaves it and that nobody holds it.
    EXPECT_TRUE(unlocked(partPathFor(dir.file("out"))));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
    EXPECT_TRUE(worker->partFileLeft());
    EXPECT_TRUE(unlocked(dir.file("one")));
    ASSERT_TRUE(rec.waitEnded());
    EXPECT_EQ(worker->outcome(), JoinOutcome::Stopped);
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "completed"), 0);
    EXPECT_FALSE(worker->isRunning());

    // After a stop a new join starts the output from the beginning.
    pauseAtFirstFile = false;
    // The first recorder's promise is already set, so the second join needs its own. The part file
    // of the stopped join is still in the folder, and the result must not contain anything carried
    // over from it.
    Recorder again;
    JoinWorker second(again.callbacks());
    ASSERT_TRUE(velkor::testing::startJoin(second, inputs, dir.file("out")));
    ASSERT_TRUE(again.waitEnded());
    EXPECT_EQ(readFile(dir.file("out")), readFile(dir.file("one")) + readFile(dir.file("two")));
}

// Holds the worker inside its completed report while the test thread calls stop(). The join's work
// is done by then, so the outcome stays Completed.
TEST_F(JoinWorkerControl, StopDuringTheCompletionReportDoesNotDeadlockAndReportsCompleted) {
    pauseAtFirstFile = false;
    std::promise<void> handled;
    std::promise<void> reported;
    callbacks.completed = [&] {
        reported.set_value();
        handled.get_future().wait(); // the receiver is busy, e.g. in its message box
    };
    // SetUp already built a worker with the earlier callbacks; it is replaced before any join
    // starts so that the blocking handler is the one called.
    worker = std::make_unique<JoinWorker>(callbacks);
    ASSERT_TRUE(velkor::testing::startJoin(*worker, inputs, dir.file("out")));
    ASSERT_TRUE(velkor::testing::readyWithin(reported.get_future()));
    EXPECT_TRUE(worker->isRunning()) << "the worker lives until the completion is handled";
    // The handler is released only two lines further down, so a stop() that waited for the worker
    // thread here would never return.
    worker->stop();
    EXPECT_EQ(worker->outcome(), JoinOutcome::Completed);
    handled.set_value();
    ASSERT_TRUE(rec.waitEnded());
    EXPECT_EQ(readFile(dir.file("out")), readFile(dir.file("one")) + readFile(dir.file("two")));
}

// The input is cut while the join is held before its first byte. The worker then meets the end of
// the file early and has to report that instead of finishing with a short output.
TEST_F(JoinWorkerControl, InputThatShrinksWhileBeingReadIsAFailureNotACompletion) {
    ASSERT_TRUE(velkor::testing::startJoin(*worker, inputs, dir.file("out")));
    ASSERT_TRUE(waitUntil([&] { return worker->isPaused(); }));
    ASSERT_EQ(::truncate(dir.file("one").c_str(), 1000), 0);
    worker->resume();
    ASSERT_TRUE(rec.waitEnded());
    EXPECT_EQ(worker->outcome(), JoinOutcome::Failed);
    ASSERT_TRUE(rec.error);
    EXPECT_EQ(rec.error->file, dir.file("one"));
    // 5 * 61,440 + 17 = 307,217 is the size before the cut, so the message must set the bytes
    // found against the size expected.
    EXPECT_THAT(rec.error->reason, HasSubstr("1000 of 307217"));
    EXPECT_TRUE(rec.error->partFileLeft);
}

// An empty result from setPriority means that nothing was refused, which is also the answer when
// no worker is running.
TEST_F(JoinWorkerControl, PriorityAppliesToTheRunningWorkerOnlyAndIsIgnoredWithoutOne) {
    EXPECT_EQ(worker->setPriority(PriorityTag::Idle), std::nullopt);
    ASSERT_TRUE(velkor::testing::startJoin(*worker, inputs, dir.file("out")));
    // The pause keeps the copying thread alive, so its id stays valid while its priority is read
    // back.
    ASSERT_TRUE(waitUntil([&] { return worker->isPaused(); }));
    EXPECT_EQ(worker->setPriority(PriorityTag::BelowNormal), std::nullopt);
    // Read back from the thread that copies: a setPriority that did nothing must not pass.
    EXPECT_EQ(threadPriority(worker->workerThreadId()), PriorityTag::BelowNormal);
    EXPECT_EQ(threadPriority(::gettid()), PriorityTag::Normal) << "the caller's thread is left alone";
    worker->resume();
    ASSERT_TRUE(rec.waitEnded());
    EXPECT_EQ(worker->outcome(), JoinOutcome::Completed);
}

// Calls the copier without a worker. The bytes field tells progress, with 0 at the end of the
// input; on an error, inputFailed tells which of the two files to name.
TEST(BlockCopier, CopiesInBoundedStepsAndBlamesTheFailingSide) {
    TempDir dir;
    const std::string data = randomBytes(JoinWorker::BlockSize + 1, 7);
    writeFile(dir.file("in"), data);
    const int in = ::open(dir.file("in").c_str(), O_RDONLY);
    const int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    BlockCopier copier;
    EXPECT_EQ(copier.copyBlock(in, out, JoinWorker::BlockSize).bytes,
              static_cast<std::int64_t>(JoinWorker::BlockSize));
    // The descriptors keep their positions between calls, so 61,441 bytes come as 61,440, then 1,
    // then 0.
    EXPECT_EQ(copier.copyBlock(in, out, JoinWorker::BlockSize).bytes, 1);
    EXPECT_EQ(copier.copyBlock(in, out, JoinWorker::BlockSize).bytes, 0);
    ::close(out);
    EXPECT_EQ(readFile(dir.file("out")), data);

    // A full device refuses the kernel copy, then the write says why.
    ASSERT_EQ(::lseek(in, 0, SEEK_SET), 0);
    // The kernel answers each write to /dev/full with ENOSPC, which gives a full disk without
    // filling one.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const auto result = copier.copyBlock(in, full, 4096);
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_FALSE(result.inputFailed);
    // The refusal switches this copier away from the kernel copy, and the switch is still visible
    // after the call.
    EXPECT_FALSE(copier.usesKernelCopy());

    // A descriptor that cannot be read is blamed on the input.
    const int writeOnly = ::open(dir.file("in").c_str(), O_WRONLY);
    const auto bad = copier.copyBlock(writeOnly, out, 4096);
    EXPECT_NE(bad.error, 0);
    EXPECT_TRUE(bad.inputFailed);
    ::close(writeOnly);
    ::close(full);
    ::close(in);
}

TEST(JoinWorkerOutput, AStopBeforeAnythingIsWrittenLeavesAnExistingOutputAsItWas) {
    TempDir dir;
    writeFile(dir.file("a"), "new");
    writeFile(dir.file("out"), "the user's old file");
    Recorder rec;
    std::unique_ptr<JoinWorker> worker;
    auto callbacks = rec.callbacks();
    // Captures the pointer by reference because the worker does not exist yet; it is assigned
    // before the join starts. The stop is called from inside the report, so it must not wait for
    // that report to return.
    callbacks.started = [&] { worker->stop(); };
    worker = std::make_unique<JoinWorker>(callbacks);
    ASSERT_TRUE(velkor::testing::startJoin(*worker, {dir.file("a")}, dir.file("out")));
    ASSERT_TRUE(rec.waitEnded());
    EXPECT_EQ(worker->outcome(), JoinOutcome::Stopped);
    // Stopped before the output was begun, so there is no part file to offer for removal.
    EXPECT_FALSE(worker->partFileLeft());
    EXPECT_EQ(readFile(dir.file("out")), "the user's old file");
}

// The folder renamed while the join runs: the rename cannot give the output its name, and the file left
// behind, whether the join goes on to its end or is stopped, is named where it is now and removed from there.
TEST_F(JoinWorkerControl, AFolderRenamedDuringTheJoinNamesTheIncompleteFileWhereItIsNow) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "to its end");
        // Each pass uses a folder of its own, because the first leaves "images.moved" behind.
        const std::string folder = dir.file(stopped ? "images2" : "images");
        const std::string moved = folder + ".moved";
        std::filesystem::create_directory(folder);
        // One per pass, as its promise can be set only once.
        Recorder reports;
        JoinCallbacks held = reports.callbacks();
        held.fileBegins = [this](std::size_t index, const std::string&) {
            if (index == 0)
                worker->pause();
        };
        worker = std::make_unique<JoinWorker>(held);
        ASSERT_TRUE(velkor::testing::startJoin(*worker, inputs, folder + "/out.iso"));
        ASSERT_TRUE(waitUntil([&] { return worker->isPaused(); }));
        // Done while the worker is paused, so the part file already exists under the old folder
        // name. The inputs lie outside this folder and keep their paths.
        std::filesystem::rename(folder, moved);
        if (stopped)
            worker->stop();
        else
            worker->resume();
        ASSERT_TRUE(reports.waitEnded());
        const std::string movedPart = partPathFor(moved + "/out.iso");
        // Only the join that goes on to its end fails, since it still has to give the output its
        // name. A stop is no failure, so it leaves no error to inspect.
        if (!stopped) {
            EXPECT_EQ(worker->outcome(), JoinOutcome::Failed);
            ASSERT_TRUE(reports.error);
            EXPECT_THAT(reports.error->message(), HasSubstr(movedPart));
            EXPECT_TRUE(reports.error->partFileLeft);
        }
        EXPECT_EQ(worker->partPath(), movedPart);
        EXPECT_EQ(worker->removePartFile().kind, PartRemoval::Removed);
        // An empty folder proves that neither the part file nor a finished output was left there.
        EXPECT_TRUE(std::filesystem::is_empty(moved));
    }
    EXPECT_EQ(readFile(dir.file("one")).size(), 5 * JoinWorker::BlockSize + 17) << "an input was touched";
}

TEST_F(JoinWorkerControl, TheIncompleteFileIsKeptWhileAnotherJoinHoldsIt) {
    ASSERT_TRUE(velkor::testing::startJoin(*worker, inputs, dir.file("out")));
    ASSERT_TRUE(waitUntil([&] { return worker->isPaused(); }));
    worker->stop();
    ASSERT_TRUE(rec.waitEnded());
    // A separate opening of the part file carries a lock of its own and so plays the part of
    // another join, even within this process.
    const int held = ::open(worker->partPath().c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const PartRemovalResult kept = worker->removePartFile();
    EXPECT_EQ(kept.kind, PartRemoval::Kept);
    EXPECT_THAT(kept.reason, HasSubstr("another join holds it"));
    // A refused removal must not forget the file, or the second attempt below would have nothing
    // to remove.
    EXPECT_TRUE(worker->partFileLeft());
    ::close(held);
    EXPECT_EQ(worker->removePartFile().kind, PartRemoval::Removed);
}

// A report may wait for the join from the worker's own thread: it must neither hang nor end the program.
TEST(JoinWorkerWait, IsSafeFromTheWorkersOwnReportAndFromTwoThreadsAtOnce) {
    TempDir dir;
    writeFile(dir.file("a"), randomBytes(3 * JoinWorker::BlockSize, 5));
    Recorder rec;
    std::unique_ptr<JoinWorker> worker;
    JoinCallbacks callbacks = rec.callbacks();
    // Copied out before callbacks.ended is replaced, and captured by value below, so the new
    // handler can still reach the recorder's.
    auto ended = callbacks.ended;
    callbacks.completed = [&] { worker->wait(); };
    std::atomic<bool> endedOnce{false};
    callbacks.ended = [&, ended] {
        worker->wait();
        // exchange returns the earlier value, so only the first join signals the recorder. The
        // second join ends through this handler too, and setting the promise again would throw.
        if (!endedOnce.exchange(true))
            ended();
    };
    worker = std::make_unique<JoinWorker>(callbacks);
    ASSERT_TRUE(velkor::testing::startJoin(*worker, {dir.file("a")}, dir.file("out")));
    // Two outside threads wait at the same moment, while the reports wait from the inside. Each
    // call has to return, whichever of them sees the end first.
    std::thread other([&] { worker->wait(); });
    worker->wait();
    other.join();
    ASSERT_TRUE(rec.waitEnded());
    EXPECT_EQ(worker->outcome(), JoinOutcome::Completed);
    // A second join on the same worker starts and ends as the first.
    ASSERT_TRUE(velkor::testing::startJoin(*worker, {dir.file("a")}, dir.file("out2")));
    worker->wait();
    EXPECT_EQ(readFile(dir.file("out2")), readFile(dir.file("a")));
}

namespace {

// The nice value the kernel shows for a thread in /proc, as a user or a tool would read it.
std::optional<int> niceInProc(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), {});
    // The thread's name stands in parentheses and may itself hold blanks or a ')', as in "12 (a)
    // b) S". Only the last ')' surely ends it, so the search runs from the back.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Skips the ')' and the blank after it, so the first word read is field 3.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // After the name: state is field 3, nice field 19.
    for (int i = 3; i <= 19 && fields >> field; ++i) {
        // Counting from 3, the nice value is the 17th word read. A line that ends sooner leaves
        // the loop and gives no value.
        if (i == 19)
            return std::stoi(field);
    }
    return std::nullopt;
}

} // namespace

// An ordinary user may lower a thread's priority but never raise it again. Moving back up to the level
// the join started at must work all the same: the copy goes on in a thread that never was lowered.
TEST(JoinWorkerPriority, AnOrdinaryUserMovesBackUpToTheStartLevelOnTheThreadThatCopies) {
    using velkor::testing::Nobody;
    TempDir dir;
    const std::string one = randomBytes(6 * JoinWorker::BlockSize + 3, 11);
    writeFile(dir.file("one"), one);
    writeFile(dir.file("two"), "second");
    if (::geteuid() == 0) {
        // The empty name stands for the folder itself, which nobody must own to create the output
        // there. Without root the files already belong to the user who runs the test.
        for (const char* name : {"", "one", "two"})
            ASSERT_EQ(::chown((dir.path() / name).c_str(), Nobody, Nobody), 0);
    }
    // The body gives back a number instead of asserting, and the message at the end of the test
    // explains each one.
    const int result = velkor::testing::runAsNobody([&] {
        std::atomic<bool> ended{false};
        std::unique_ptr<JoinWorker> worker;
        JoinCallbacks callbacks;
        callbacks.fileBegins = [&](std::size_t index, const std::string&) {
            if (index == 0)
                worker->pause();
        };
        callbacks.ended = [&] { ended = true; };
        worker = std::make_unique<JoinWorker>(callbacks);
        if (!velkor::testing::startJoin(*worker, {dir.file("one"), dir.file("two")}, dir.file("out")) ||
            !waitUntil([&] { return worker->isPaused(); }))
            return 3;
        // Added to the failure codes to tell the levels apart: a refusal of the first Normal gives
        // 12, and one that never shows on the copying thread gives 22.
        int step = 0;
        for (auto tag :
             {PriorityTag::Idle, PriorityTag::Normal, PriorityTag::BelowNormal, PriorityTag::Normal}) {
            ++step;
            if (worker->setPriority(tag))
                return 10 + step;
            const int nice = tag == PriorityTag::BelowNormal ? 10 : 0;
            // The thread id is asked for again at every try, because a move upwards may hand the
            // copy to another thread and the earlier id would then be out of date.
            if (!waitUntil([&] {
                    const pid_t tid = worker->workerThreadId();
                    return threadPriority(tid) == tag && threadIoPriority(tid) == ioPriorityOf(tag) &&
                           (tag == PriorityTag::Idle || niceInProc(tid) == nice);
                }))
                return 20 + step;
        }
        // Above the level it started at, the refusal stands and the copy stays where it is.
        const pid_t before = worker->workerThreadId();
        // A refusal must change nothing: the same thread goes on copying, at the same level.
        if (!worker->setPriority(PriorityTag::High) || worker->workerThreadId() != before ||
            threadPriority(before) != PriorityTag::Normal)
            return 30;
        // Moved while it runs too: the hand-over lands between two blocks, or the join ends first.
        worker->resume();
        // Goes down and up again without a pause. Both calls must be accepted even if the join has
        // ended by then, since a call without a worker is no error.
        if (worker->setPriority(PriorityTag::Idle) || worker->setPriority(PriorityTag::Normal))
            return 33;
        if (!waitUntil([&] { return ended.load(); }) || worker->outcome() != JoinOutcome::Completed)
            return 31;
        worker->wait();
        // Checks the bytes last: a block lost or copied twice while the copy changed threads would
        // show here.
        return readFile(dir.file("out")) == one + "second" ? 0 : 32;
    });
    if (result == velkor::testing::NobodyUnarranged)
        GTEST_SKIP() << "cannot become user nobody here";
    EXPECT_EQ(result, 0)
        << "3: no pause, 10+n: level n refused, 20+n: not on the copying thread, 30: High "
           "not refused, 31: join did not complete, 32: wrong output, 33: a move while running "
           "refused";
}
