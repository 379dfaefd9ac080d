#pragma once

#include "core/thread_priority.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace velkor {

// A failure that names the file concerned and the system's reason.
struct JoinError final {
    std::string file;
    std::string reason;
    // True once the output had been created or emptied by this join: what is there now is incomplete.
    bool outputTouched = false;
    std::string message() const { return file.empty() ? reason : file + ": " + reason; }
};

// Reports of the worker. All are called on the worker's thread and must not touch widgets.
struct JoinCallbacks final {
    std::function<void()> started;
    std::function<void(std::size_t index, const std::string& path)> fileBegins;
    // Called once every byte is written, flushed and both files are closed; the worker waits until it
    // returns, so a receiver on another thread returns only once it has handled the completion.
    std::function<void()> completed;
    std::function<void(const JoinError&)> failed;
    // Last call of every worker, whatever the outcome.
    std::function<void()> ended;
};

enum class JoinOutcome { None, Running, Completed, Failed, Stopped };

// Copies the inputs, whole and in order, end to end into the output on a worker thread that honours
// pause and stop between blocks of at most BlockSize bytes.
class JoinWorker final {
public:
    static constexpr std::size_t BlockSize = 61440;

    explicit JoinWorker(JoinCallbacks callbacks = {});
    // Stops a running worker and joins it. Must not run on a thread that the completion report waits for.
    ~JoinWorker();
    JoinWorker(const JoinWorker&) = delete;
    JoinWorker& operator=(const JoinWorker&) = delete;

    // Whether an output file that exists already may be emptied and written, or must be refused.
    enum class ExistingOutput { Replace, Refuse };

    // Starts a new worker at normal priority and returns once its priority can be set. Returns false
    // when one is still running.
    bool start(std::vector<std::string> inputs, std::string outputPath,
               ExistingOutput existing = ExistingOutput::Replace);

    // A paused worker is running.
    bool isRunning() const { return m_running.load(); }
    // True once a pause has taken hold: the worker is waiting between two blocks.
    bool isPaused() const;

    void pause();
    void resume();
    // Asks the worker to stop (waking it when paused) and returns once both files are closed. A worker
    // past its last check finishes through the completion report instead; outcome() tells which.
    void stop();
    // Joins the worker's thread; call only where the completion report cannot be waiting on the caller.
    void wait();

    std::optional<std::string> setPriority(PriorityTag tag);

    JoinOutcome outcome() const;
    // True once this join has created or emptied the output: what is there now is its work.
    bool outputTouched() const { return m_outputTouched.load(); }
    std::int64_t bytesCopied() const { return m_bytesCopied.load(); }
    std::int64_t bytesTotal() const { return m_bytesTotal.load(); }

private:
    void run(std::vector<std::string> inputs, std::string outputPath, ExistingOutput existing);
    // Waits while paused; true when the worker must stop.
    bool checkpoint();
    void finish(JoinOutcome outcome);

    JoinCallbacks m_callbacks;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_pauseRequested = false;
    bool m_stopRequested = false;
    bool m_filesClosed = true;
    bool m_waitingPaused = false;
    JoinOutcome m_outcome = JoinOutcome::None;
    std::atomic<bool> m_running{false};
    std::atomic<pid_t> m_tid{0};
    std::atomic<bool> m_outputTouched{false};
    std::atomic<std::int64_t> m_bytesCopied{0};
    std::atomic<std::int64_t> m_bytesTotal{0};
};

} // namespace velkor
