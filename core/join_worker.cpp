#include "core/join_worker.h"

#include "core/copy_step.h"
#include "core/file_identity.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

// Start the write-back early so that the final fsync has little left to do.
constexpr std::int64_t WriteBackStep = 32 * 1024 * 1024;

std::string reasonOf(int error) {
    return std::strerror(error);
}

// Closes a descriptor once; the output's close result matters, so it is returned.
class FileHandle final {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd) {
        close();
        m_fd = fd;
    }
    int close() {
        if (m_fd < 0)
            return 0;
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

struct Failure final {
    JoinError error;
};

struct Stop final {};

} // namespace

JoinWorker::JoinWorker(JoinCallbacks callbacks) : m_callbacks(std::move(callbacks)) {}

JoinWorker::~JoinWorker() {
    stop();
    wait();
}

bool JoinWorker::start(std::vector<std::string> inputs, std::string outputPath, ExistingOutput existing) {
    if (m_running.load())
        return false;
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_pauseRequested = false;
        m_stopRequested = false;
        m_filesClosed = false;
        m_outcome = JoinOutcome::Running;
    }
    m_bytesCopied = 0;
    m_bytesTotal = 0;
    m_tid = 0;
    m_outputTouched = false;
    m_running = true;
    m_thread = std::thread(&JoinWorker::run, this, std::move(inputs), std::move(outputPath), existing);
    // A priority set right after the start must reach the worker, so its thread id is known first.
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_tid.load() != 0; });
    return true;
}

bool JoinWorker::isPaused() const {
    std::lock_guard lock(m_mutex);
    return m_waitingPaused;
}

void JoinWorker::pause() {
    std::lock_guard lock(m_mutex);
    if (m_running.load())
        m_pauseRequested = true;
}

void JoinWorker::resume() {
    {
        std::lock_guard lock(m_mutex);
        m_pauseRequested = false;
    }
    m_changed.notify_all();
}

void JoinWorker::stop() {
    std::unique_lock lock(m_mutex);
    if (!m_running.load())
        return;
    m_stopRequested = true;
    m_changed.notify_all();
    if (m_thread.get_id() == std::this_thread::get_id())
        return;
    m_changed.wait(lock, [this] { return m_filesClosed; });
}

void JoinWorker::wait() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

std::optional<std::string> JoinWorker::setPriority(PriorityTag tag) {
    const pid_t tid = m_tid.load();
    if (!m_running.load() || tid == 0)
        return std::nullopt;
    return applyThreadPriority(tid, tag);
}

JoinOutcome JoinWorker::outcome() const {
    std::lock_guard lock(m_mutex);
    return m_outcome;
}

bool JoinWorker::checkpoint() {
    std::unique_lock lock(m_mutex);
    if (m_pauseRequested && !m_stopRequested) {
        m_waitingPaused = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_pauseRequested || m_stopRequested; });
        m_waitingPaused = false;
    }
    return m_stopRequested;
}

void JoinWorker::finish(JoinOutcome outcome) {
    {
        std::lock_guard lock(m_mutex);
        m_filesClosed = true;
        m_outcome = outcome;
    }
    m_changed.notify_all();
}

void JoinWorker::run(std::vector<std::string> inputs, std::string outputPath, ExistingOutput existing) {
    {
        std::lock_guard lock(m_mutex);
        m_tid = ::gettid();
    }
    m_changed.notify_all();
    auto report = [](const auto& callback, auto&&... args) {
        if (callback)
            callback(std::forward<decltype(args)>(args)...);
    };

    std::optional<JoinError> failure;
    bool stopped = false;
    try {
        report(m_callbacks.started);

        std::int64_t total = 0;
        for (const auto& input : inputs) {
            struct stat st {};
            if (::stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                total += st.st_size;
        }
        m_bytesTotal = total;

        bool outputTouched = false;
        auto fail = [&](const std::string& file, const std::string& reason) {
            return Failure{JoinError{file, reason, outputTouched}};
        };

        // Refuse before the output is created or emptied: emptying it would destroy that input.
        if (const auto same = inputThatIsOutput(inputs, outputPath))
            throw fail(inputs[*same], "this input is the output file itself");

        // A stop that comes before anything was written leaves an existing output as it was. A pause
        // takes hold only at the first file, once the output is there.
        {
            std::lock_guard lock(m_mutex);
            stopped = m_stopRequested;
        }
        if (stopped)
            throw Stop{};

        FileHandle target(::open(outputPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        outputTouched = target.isOpen();
        m_outputTouched = outputTouched;
        if (!target.isOpen() && errno == EEXIST) {
            if (existing == ExistingOutput::Refuse)
                throw fail(outputPath, "the file already exists");
            target.reset(::open(outputPath.c_str(), O_RDWR | O_CLOEXEC));
        }
        if (!target.isOpen())
            throw fail(outputPath, reasonOf(errno));
        if (::flock(target.get(), LOCK_EX | LOCK_NB) != 0)
            throw fail(outputPath,
                       errno == EWOULDBLOCK ? "the file is in use by another join" : reasonOf(errno));
        struct stat targetStat {};
        if (::fstat(target.get(), &targetStat) != 0)
            throw fail(outputPath, reasonOf(errno));
        if (!S_ISREG(targetStat.st_mode))
            throw fail(outputPath, "not a regular file");
        const FileIdentity targetId{targetStat.st_dev, targetStat.st_ino};
        if (const auto same = inputThatIsOutput(inputs, outputPath))
            throw fail(inputs[*same], "this input is the output file itself");
        if (::ftruncate(target.get(), 0) != 0)
            throw fail(outputPath, reasonOf(errno));
        outputTouched = true;
        m_outputTouched = true;

        BlockCopier copier;
        std::int64_t written = 0;
        std::int64_t flushedTo = 0;
        for (std::size_t index = 0; index < inputs.size() && !stopped; ++index) {
            const std::string& path = inputs[index];
            if ((stopped = checkpoint()))
                break;
            report(m_callbacks.fileBegins, index, path);

            // Non-blocking, so that a named pipe in the list is refused instead of hanging the join.
            FileHandle source(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (!source.isOpen())
                throw fail(path, reasonOf(errno));
            struct stat st {};
            if (::fstat(source.get(), &st) != 0)
                throw fail(path, reasonOf(errno));
            if (S_ISDIR(st.st_mode))
                throw fail(path, "is a folder, not a file");
            if (!S_ISREG(st.st_mode))
                throw fail(path, "is not a regular file");
            if (FileIdentity{st.st_dev, st.st_ino} == targetId)
                throw fail(path, "this input is the output file itself");
            if (::flock(source.get(), LOCK_SH | LOCK_NB) != 0)
                throw fail(path, errno == EWOULDBLOCK ? "the file is being written by another join"
                                                      : reasonOf(errno));
            ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

            copier.reset();
            const std::int64_t size = st.st_size;
            for (std::int64_t remaining = size; remaining > 0;) {
                if ((stopped = checkpoint()))
                    break;
                const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, BlockSize));
                const auto step = copier.copyBlock(source.get(), target.get(), want);
                if (step.error != 0)
                    throw fail(step.inputFailed ? path : outputPath, reasonOf(step.error));
                if (step.bytes == 0)
                    throw fail(path, "the file ended after " + std::to_string(size - remaining) + " of " +
                                         std::to_string(size) + " bytes (it shrank while being read)");
                remaining -= step.bytes;
                written += step.bytes;
                m_bytesCopied = written;
                if (written - flushedTo >= WriteBackStep) {
                    ::sync_file_range(target.get(), flushedTo, written - flushedTo, SYNC_FILE_RANGE_WRITE);
                    flushedTo = written;
                }
            }
            source.close();
        }
        if (!stopped)
            stopped = checkpoint();

        if (!stopped && ::fsync(target.get()) != 0)
            throw fail(outputPath, reasonOf(errno));
        if (const int error = target.close(); error != 0 && !stopped)
            throw fail(outputPath, reasonOf(error));
    } catch (const Stop&) {
    } catch (const Failure& f) {
        failure = f.error;
    } catch (const std::exception& e) {
        failure = JoinError{outputPath, e.what(), false};
    }

    // Every file is closed by now; whoever waits in stop() may touch the output.
    if (failure) {
        finish(JoinOutcome::Failed);
        report(m_callbacks.failed, *failure);
    } else if (stopped) {
        finish(JoinOutcome::Stopped);
    } else {
        finish(JoinOutcome::Completed);
        report(m_callbacks.completed);
    }
    m_running = false;
    report(m_callbacks.ended);
}

} // namespace velkor
