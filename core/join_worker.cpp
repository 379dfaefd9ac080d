/*
 * Copies a list of files end to end into a part file on its own thread, then gives that file the
 * output's name. start spawns run, which goes through prepare, openTarget, copyFile for each input
 * and commit; each returns a Step that says go on, stop or fail. m_mutex guards the requests, the
 * outcome and what is known of the part file, while progress, thread id and the running flag are
 * atomics. m_changed wakes the worker paused in checkpoint as well as callers waiting in start or
 * stop.
 */
#include "core/join_worker.h"

#include "core/copy_step.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

// Start the write-back early so that the final fsync has little left to do.
constexpr std::int64_t WriteBackStep = 32 * 1024 * 1024;

// Calling an empty std::function throws, so callbacks that were not set are skipped.
template <typename Callback, typename... Args> void report(const Callback& callback, Args&&... args) {
    if (callback)
        callback(std::forward<Args>(args)...);
}

} // namespace

JoinWorker::JoinWorker(JoinCallbacks callbacks) : m_callbacks(std::move(callbacks)) {}

JoinWorker::~JoinWorker() {
    // The stop comes first so that the join waits for a block at most, not for the whole copy. A
    // std::thread destroyed while joinable would end the program.
    stop();
    wait();
}

bool JoinWorker::start(std::vector<std::string> inputs, std::string outputPath, ExistingOutput existing) {
    JoinJob job;
    job.inputs = std::move(inputs);
    job.outputPath = std::move(outputPath);
    job.existing = existing;
    return start(std::move(job));
}

bool JoinWorker::start(JoinJob job) {
    if (m_running.load())
        return false;
    // The last worker may be done but not yet joined, and assigning to a joinable std::thread ends
    // the program. Joining it also means that nobody else writes the state reset below.
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_pauseRequested = false;
        m_stopRequested = false;
        m_filesClosed = false;
        m_outcome = JoinOutcome::Running;
        m_partPath = partPathFor(job.outputPath);
        m_partIdentity.reset();
        m_partLeft = false;
        m_workerId = {};
    }
    m_bytesCopied = 0;
    m_bytesTotal = 0;
    m_tid = 0;
    // Set before the thread exists, so that a pause or stop from another thread is not dropped
    // while the worker is still getting under way.
    m_running = true;
    m_thread = std::thread(&JoinWorker::run, this, std::move(job));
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
    // With no worker running the request is dropped rather than kept for the next join.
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

// Returns when the files are closed, not when the thread has ended: the final reports may still be
// running, and wait() covers those. A call from one of the worker's own reports only leaves the
// request, as waiting there would block the thread that has to close the files.
void JoinWorker::stop() {
    std::unique_lock lock(m_mutex);
    if (!m_running.load())
        return;
    m_stopRequested = true;
    m_changed.notify_all();
    // The worker names itself under the lock before it reports anything, so this never reads m_thread,
    // which start() may still be assigning when a report calls us.
    if (m_workerId == std::this_thread::get_id())
        return;
    m_changed.wait(lock, [this] { return m_filesClosed; });
}

void JoinWorker::wait() {
    // A thread cannot join itself, so a call from a report does nothing.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

// Empty both when the priority was applied and when no worker runs; a text is the system's
// refusal.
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

bool JoinWorker::partFileLeft() const {
    std::lock_guard lock(m_mutex);
    return m_partLeft;
}

std::string JoinWorker::partPath() const {
    std::lock_guard lock(m_mutex);
    return m_partPath;
}

PartRemovalResult JoinWorker::removePartFile() {
    std::lock_guard lock(m_mutex);
    if (m_running.load() || !m_partLeft || !m_partIdentity)
        return {PartRemoval::Gone, {}};
    // The identity noted when the file was opened goes along, so that a file another join has
    // since put under this name is not removed.
    PartRemovalResult result = removeIncompletePart(m_partPath, *m_partIdentity);
    // Kept leaves the flag set, so that a later call can try again.
    if (result.kind != PartRemoval::Kept)
        m_partLeft = false;
    return result;
}

bool JoinWorker::checkpoint() {
    std::unique_lock lock(m_mutex);
    // A stop outranks a pause: it skips the wait or ends one under way. The wait releases the
    // mutex, which lets resume and stop get in to change the flags.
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
        // Set together under one lock, so that whoever wakes in stop() finds the outcome already
        // settled. Call this only once the part file is closed.
        m_filesClosed = true;
        m_outcome = outcome;
    }
    m_changed.notify_all();
}

JoinWorker::Step JoinWorker::prepare(JoinJob& job) {
    // Applied before any file is touched: a refused priority fails the join instead of letting it
    // run at another level.
    if (job.priority) {
        if (auto refusal = applyThreadPriority(::gettid(), *job.priority))
            return fail({}, "the system refused the priority " +
                                std::string(priorityLevelName(*job.priority)) + ": " + *refusal);
    }

    std::int64_t total = 0;
    for (std::size_t i = 0; i < job.inputs.size(); ++i) {
        // The listed size is preferred, and a file without a listing is measured now. Listed sizes
        // of 100 and 200 and an unlisted file of 50 give 350. A file that is not there adds
        // nothing; openSource reports it later.
        if (i < job.listed.size()) {
            total += job.listed[i] ? job.listed[i]->size : 0;
        } else if (const auto stamp = stampOf(job.inputs[i])) {
            total += stamp->size;
        }
    }
    m_bytesTotal = total;

    if (auto refusal = resolveOutputPath(job.outputPath, job.existing))
        return fail(refusal->file, refusal->reason);
    {
        std::lock_guard lock(m_mutex);
        // resolveOutputPath may have replaced a link by its target, so the part path set in start
        // is worked out again to lie beside the real file.
        m_partPath = partPathFor(job.outputPath);
    }
    // Refused before anything is created: the finished rename would destroy that input.
    if (const auto same = inputThatIsOutput(job.inputs, job.outputPath))
        return fail(job.inputs[*same], "this input is the output file itself");
    // A stop that comes before anything is created leaves no trace. A pause takes hold only at the first
    // file.
    std::lock_guard lock(m_mutex);
    return m_stopRequested ? Step{Step::Kind::Stop, {}} : Step{};
}

JoinWorker::Step JoinWorker::openTarget(const JoinJob& job, PartFile& part) {
    bool created = false;
    const auto refusal = openPartFile(job.outputPath, job.inputs, part, created);
    std::lock_guard lock(m_mutex);
    // A file we made, or one we took over and emptied, is ours to account for whatever happens next.
    m_partLeft = created || !refusal;
    // openPartFile fills in part only on success. After a refusal that still left a new file, the
    // identity has to be looked up by path.
    if (m_partLeft)
        m_partIdentity = refusal ? identityOf(m_partPath) : std::optional(part.identity);
    if (refusal)
        return fail(refusal->file, refusal->reason);
    return {};
}

JoinWorker::Step JoinWorker::openSource(const std::string& path, const std::optional<FileStamp>* listed,
                                        const FileIdentity& target, Descriptor& source, FileStamp& opened) {
    // A null pointer means that no listing was given for this input; a pointer to an empty value
    // means that it was listed as absent.
    if (listed && !*listed)
        return fail(path, "the file did not exist when it was listed");
    // Non-blocking, so that a named pipe in the list is refused instead of hanging the join.
    source.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!source.isOpen())
        return fail(path, errorText(errno));
    struct stat st {};
    // Asked of the descriptor, not the path, so the checks hold for the file actually opened even
    // if the name is given to another one meanwhile.
    if (::fstat(source.get(), &st) != 0)
        return fail(path, errorText(errno));
    if (S_ISDIR(st.st_mode))
        return fail(path, "is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        return fail(path, "is not a regular file");
    opened = stampOf(st);
    const FileStamp& now = opened;
    if (now.identity == target)
        return fail(path, "this input is the output file itself");
    if (listed) {
        if (const std::string difference = stampDifference(**listed, now); !difference.empty())
            return fail(path, difference);
    }
    // A shared lock lets several joins read the same input but clashes with the exclusive lock
    // that openPartFile takes. It lasts until the source is closed.
    if (::flock(source.get(), LOCK_SH | LOCK_NB) != 0)
        return fail(path,
                    errno == EWOULDBLOCK ? "the file is being written by another join" : errorText(errno));
    ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return {};
}

JoinWorker::Step JoinWorker::copyFile(const std::string& path, const std::optional<FileStamp>* listed,
                                      PartFile& part, const std::string& outputPath) {
    Descriptor source;
    FileStamp opened;
    if (Step step = openSource(path, listed, part.identity, source, opened); !step.goes())
        return step;
    const std::int64_t size = opened.size;

    BlockCopier copier;
    // With BlockSize at 61440, a file of 150000 bytes is asked for as 61440, 61440 and 27120. A
    // block that comes back shorter only lowers the remainder by what was copied. An empty file
    // skips the loop but still passes the checks after it.
    for (std::int64_t remaining = size; remaining > 0;) {
        if (checkpoint())
            return Step{Step::Kind::Stop, {}};
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, BlockSize));
        const auto step = copier.copyBlock(source.get(), part.fd.get(), want);
        if (step.error != 0)
            return fail(step.inputFailed ? path : outputPath, errorText(step.error));
        if (step.bytes == 0)
            return fail(path, "the file ended after " + std::to_string(size - remaining) + " of " +
                                  std::to_string(size) + " bytes (it shrank while being read)");
        remaining -= step.bytes;
        // The count runs on across the inputs, so it is also the length of the output so far.
        const std::int64_t written = m_bytesCopied += step.bytes;
        // With full blocks of 61440 bytes the first write-back starts after 547 of them, at
        // 33607680 bytes. It is only a head start: its result is ignored because the fsync in
        // commitPartFile is what decides.
        if (written - m_flushedTo >= WriteBackStep) {
            ::sync_file_range(part.fd.get(), m_flushedTo, written - m_flushedTo, SYNC_FILE_RANGE_WRITE);
            m_flushedTo = written;
        }
    }

    // Bytes added or rewritten while we read would make an image other than the one listed.
    struct stat st {};
    if (::fstat(source.get(), &st) != 0)
        return fail(path, errorText(errno));
    const FileStamp after = stampOf(st);
    // Growth is tested before the time, since it usually changes both and this message says more.
    if (after.size > size)
        return fail(path, "the file grew while it was read: " + std::to_string(size) +
                              " bytes when opened, " + std::to_string(after.size) + " now");
    if (after.modifiedNs != opened.modifiedNs)
        return fail(path, "the file was modified while it was read");
    if (const int error = source.close(); error != 0)
        return fail(path, errorText(error));
    return {};
}

JoinWorker::Step JoinWorker::commit(const JoinJob& job, PartFile& part) {
    if (auto failure = commitPartFile(part, job.outputPath, job.existing)) {
        std::lock_guard lock(m_mutex);
        // A failure after the rename (flushing the folder) leaves no part file behind.
        m_partLeft = m_partIdentity && identityOf(m_partPath) == m_partIdentity;
        return fail(failure->file, failure->reason);
    }
    std::lock_guard lock(m_mutex);
    m_partLeft = false;
    return {};
}

void JoinWorker::run(JoinJob job) {
    {
        std::lock_guard lock(m_mutex);
        // Both ids are set before the first report, so that a stop() called from it recognises its
        // own thread.
        m_workerId = std::this_thread::get_id();
        m_tid = ::gettid();
    }
    m_changed.notify_all();
    m_flushedTo = 0;

    report(m_callbacks.started);
    // Declared outside the try block, so that the file is still at hand to be closed after an
    // exception.
    PartFile part;
    Step step;
    try {
        step = prepare(job);
        if (step.goes())
            step = openTarget(job, part);
        for (std::size_t index = 0; index < job.inputs.size() && step.goes(); ++index) {
            // Checked ahead of the report, so that a paused or stopped join does not announce a
            // file it has not begun.
            if (checkpoint()) {
                step.kind = Step::Kind::Stop;
                break;
            }
            report(m_callbacks.fileBegins, index, job.inputs[index]);
            const std::optional<FileStamp>* listed = index < job.listed.size() ? &job.listed[index] : nullptr;
            step = copyFile(job.inputs[index], listed, part, job.outputPath);
        }
        // The last point at which a stop counts; from here commit runs through and the join
        // completes or fails.
        if (step.goes() && checkpoint())
            step.kind = Step::Kind::Stop;
        if (step.goes())
            step = commit(job, part);
    } catch (const std::exception& e) {
        // An exception that left the thread function would end the program, so it becomes an
        // ordinary failure of the output.
        step = fail(job.outputPath, e.what());
    }
    // On a stop or failure this also gives up the lock, which removePartFile needs to take for
    // itself.
    part.fd.reset();

    // Every file is closed by now; whoever waits in stop() may touch the part file.
    if (step.kind == Step::Kind::Fail) {
        step.error.partFileLeft = partFileLeft();
        finish(JoinOutcome::Failed);
        report(m_callbacks.failed, step.error);
    } else if (step.kind == Step::Kind::Stop) {
        finish(JoinOutcome::Stopped);
    } else {
        finish(JoinOutcome::Completed);
        report(m_callbacks.completed);
    }
    // Cleared only after the completed or failed report has returned; until then start refuses and
    // removePartFile leaves the file alone.
    m_running = false;
    report(m_callbacks.ended);
}

} // namespace velkor
