#pragma once

#include "core/base/file_failure.h"
#include "core/base/file_identity.h"
#include "core/join/copy_hand_over.h"
#include "core/join/join.h"
#include "core/join/part_file.h"
#include "core/join/thread_priority.h"
#include "core/verify/join_verification.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace velkor {

namespace testing {
struct JoinWorkerAccess;
}

// Reports of the worker. All are called on the worker's thread and must not touch widgets.
struct JoinCallbacks final {
    std::function<void()> started;
    std::function<void(std::size_t index, const std::string& path)> fileBegins;
    // Called once the output is whole and in place; the worker waits until it returns, so a receiver on
    // another thread returns only once it has handled the completion.
    std::function<void()> completed;
    std::function<void(const FileFailure&)> failed;
    // Last call of every worker, whatever the outcome.
    std::function<void()> ended;
};

enum class JoinOutcome { None, Running, Completed, Failed, Stopped };

// Runs a Join on a worker thread that honours pause and stop between its blocks of at most BlockSize
// bytes, and tells how it went through the callbacks.
class JoinWorker final {
public:
    static constexpr std::size_t BlockSize = Join::BlockSize;
    using ExistingOutput = velkor::ExistingOutput;

    explicit JoinWorker(JoinCallbacks callbacks = {});
    // Stops a running worker and joins it. Must not run on a thread that the completion report waits for.
    ~JoinWorker();
    JoinWorker(const JoinWorker&) = delete;
    JoinWorker& operator=(const JoinWorker&) = delete;

    // Starts a new worker and returns once its priority can be set. False when one is still running.
    bool start(JoinJob job);

    // A paused worker is running.
    bool isRunning() const { return m_running.load(); }
    // True once a pause has taken hold: the worker is waiting between two blocks.
    bool isPaused() const;

    void pause();
    void resume();
    // Asks the worker to stop (waking it when paused) and returns once both files are closed. A worker
    // past its last check finishes through the completion report instead; outcome() tells which. Called
    // from the worker's own reports, it only asks.
    void stop();
    // Joins the worker's threads but the caller's own, so it may be called from any thread, also from a
    // report; call it only where the completion report cannot be waiting on the caller.
    void wait();

    // Sets the running join's level. A level the worker's thread may not take back by itself (an ordinary
    // user lowered it earlier) is taken by a fresh thread started here, at the caller's own level, and the
    // copy moves over to it at the next block boundary. None when it holds; else the system's reason.
    std::optional<std::string> setPriority(PriorityTag tag);
    // The thread that copies now; a priority may move the copy to a fresh thread.
    pid_t workerThreadId() const { return m_tid.load(); }

    JoinOutcome outcome() const;
    // True while this join's incomplete part file exists: created or taken over, and not renamed over the
    // output. Whoever ends the join decides what becomes of it.
    bool partFileLeft() const;
    // The incomplete file of the current or last join; where it is now once the join has ended, should its
    // folder have been renamed meanwhile. Empty before the first start.
    std::string partPath() const;
    // Removes the part file this join left; for a worker that is not running.
    PartRemovalResult removePartFile();

    // After a completed join: one line per value that matched, and the output digests asked for.
    std::vector<std::string> verified() const;
    // After a completed join: what its readers could not check (a list inside the image that names
    // files it does not hold ...).
    std::vector<std::string> notices() const;
    // For each value of the job's plan, the algorithm that gave it (see JoinVerifier::matched).
    std::vector<std::optional<DigestKind>> matched() const;
    std::map<DigestKind, std::string> outputDigests() const;

    std::int64_t bytesCopied() const { return m_bytesCopied.load(); }
    std::int64_t bytesTotal() const { return m_bytesTotal.load(); }

private:
    // Tests hold a join at a known byte through it (tests/support/join_worker_access.h).
    friend struct testing::JoinWorkerAccess;
    // A seam for tests that need a join still running at a known point, however fast the machine: the
    // copy waits between blocks, as a pause makes it, once it has copied `bytes` bytes, and the blocks are
    // cut so that it stops at that very byte. Holds every later join of this worker too, until moved or
    // released (nothing). A stop, a pause and a priority work as ever while it holds.
    void holdAt(std::optional<std::int64_t> bytes);
    // True while the copy waits at the hold.
    bool isHeld() const;
    // The thread that hashes the bytes of a verified join; 0 when none runs.
    pid_t hashingThreadId() const { return m_hashTid.load(); }
    // A stop was asked and the join has not yet ended.
    bool stopAsked() const;

    // How far the join got.
    struct Step final {
        enum class Kind { Go, Stop, Fail } kind = Kind::Go;
        FileFailure error;
        bool goes() const { return kind == Kind::Go; }
    };
    static Step fail(std::string file, std::string reason) {
        return Step{Step::Kind::Fail, FileFailure{std::move(file), std::move(reason)}};
    }
    static Step stepOf(std::optional<FileFailure> failure) {
        return failure ? Step{Step::Kind::Fail, std::move(*failure)} : Step{};
    }
    // Relevel: the copying thread's priority changed, and the hashing thread is to take it.
    enum class Checkpoint { Go, Stop, HandOver, Relevel };

    // Starts a thread of this join that runs body(args...), counted in m_liveThreads until it returns.
    template <typename Body, typename... Args> void addThread(Body body, Args&&... args);
    void run(JoinJob job);
    // A fresh thread's life: takes the level, then the join once the worker hands it over.
    void takeOver(std::shared_ptr<std::promise<std::optional<std::string>>> levelSet, PriorityTag tag);
    // The thread's level, then the join's steps up to its open target.
    Step prepare(Join& join);
    Step openTarget(Join& join);
    // Copies until the end, a stop or a failure, and ends the join; nothing more once handed over. The
    // hashing thread is started again at the first checkpoint unless the priority is still the
    // `levelSeen`th (a thread that takes the copy over passes none).
    void copyAndEnd(std::unique_ptr<Join> join, Step step, int levelSeen = -1);
    // Block after block, input after input, until the last is copied, a stop or a failure; nothing once
    // the join is handed over.
    std::optional<Step> copyInputs(std::unique_ptr<Join>& join, int levelSeen);
    // The next step of the copy, with its report.
    Step copyStep(Join& join, std::optional<std::int64_t> holdAt);
    Step completeOutput(Join& join);
    // Closes both files; from then on the join is handed over no more.
    void closeFiles(Join& join);
    // Says how the join ended, to whoever waits and to the reports.
    void endJoin(const Step& step);
    // Where the incomplete file stands, for the other threads to read.
    void publishPart(const Join& join);
    // Waits while paused or held, and gives the hold it saw; says whether to go on, stop, hand the join
    // to a fresh thread (it then moves out of `join`), or move the hashing to this thread's new level
    // (`levelSeen` then becomes the current one).
    Checkpoint checkpoint(std::unique_ptr<Join>& join, std::optional<std::int64_t>& holdAt, int& levelSeen);
    // The copy has reached the test's hold. Under m_mutex.
    bool atHold() const { return m_holdAt && m_bytesCopied.load() >= *m_holdAt; }
    void finish(JoinOutcome outcome);
    // Names the calling thread as the one that copies.
    void becomeWorker();

    JoinCallbacks m_callbacks;
    // Every thread of the current join: the first, and those a priority moved the copy to. Guarded by
    // m_threadsMutex, never held while joining, since a thread being joined may call wait() itself.
    std::vector<std::thread> m_threads;
    std::mutex m_threadsMutex;
    // Threads of ours that have not yet returned, for wait() to tell when all but the caller are done.
    int m_liveThreads = 0;
    // Until the join ends, a fresh thread may wait for the copy. This and the plain members below, up to
    // m_partLeft, are guarded by m_mutex.
    CopyHandOver m_handOver;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_workerId;
    bool m_pauseRequested = false;
    bool m_stopRequested = false;
    bool m_filesClosed = true;
    // The copy waits at a checkpoint, paused or held.
    bool m_waiting = false;
    std::optional<std::int64_t> m_holdAt;
    // Counts the priorities the copying thread took where it runs.
    int m_levelChanges = 0;
    JoinOutcome m_outcome = JoinOutcome::None;
    std::string m_partPath;
    std::vector<std::string> m_verified;
    std::vector<std::string> m_notices;
    std::vector<std::optional<DigestKind>> m_matched;
    std::map<DigestKind, std::string> m_outputDigests;
    std::optional<FileIdentity> m_partIdentity;
    bool m_partLeft = false;
    std::atomic<bool> m_running{false};
    std::atomic<pid_t> m_tid{0};
    std::atomic<pid_t> m_hashTid{0};
    std::atomic<std::int64_t> m_bytesCopied{0};
    std::atomic<std::int64_t> m_bytesTotal{0};
};

} // namespace velkor
