#include "core/join/join_worker.h"

#include "core/join/block_copier.h"
#include "core/join/output_target.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

// Start the write-back early so that the final fsync has little left to do.
constexpr std::int64_t WriteBackStep = 32 * 1024 * 1024;

// The worker whose thread this is, if any: wait() must not wait for its caller.
thread_local const JoinWorker* t_threadOf = nullptr;

template <typename Callback, typename... Args> void report(const Callback& callback, Args&&... args) {
    if (callback)
        callback(std::forward<Args>(args)...);
}

} // namespace

JoinWorker::JoinWorker(JoinCallbacks callbacks) : m_callbacks(std::move(callbacks)) {}

JoinWorker::~JoinWorker() {
    stop();
    wait();
}

bool JoinWorker::start(JoinJob job) {
    if (m_running.load())
        return false;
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
        m_verified.clear();
        m_outputDigests.clear();
        m_workerId = {};
        m_handOver.begin();
    }
    m_bytesCopied = 0;
    m_bytesTotal = 0;
    m_tid = 0;
    m_running = true;
    addThread(&JoinWorker::run, std::move(job));
    // A priority set right after the start must reach the worker, so its thread id is known first.
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_tid.load() != 0; });
    return true;
}

bool JoinWorker::isPaused() const {
    std::lock_guard lock(m_mutex);
    return m_waiting && m_pauseRequested;
}

bool JoinWorker::isHeld() const {
    std::lock_guard lock(m_mutex);
    return m_waiting && atHold();
}

void JoinWorker::holdAt(std::optional<std::int64_t> bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_holdAt = bytes;
    }
    m_changed.notify_all();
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
    // The worker names itself under the lock before it reports anything, so this never reads the thread
    // handles, which start() may still be filling in when a report calls us.
    if (m_workerId == std::this_thread::get_id())
        return;
    m_changed.wait(lock, [this] { return m_filesClosed; });
}

void JoinWorker::wait() {
    std::vector<std::thread> others;
    {
        std::lock_guard lock(m_threadsMutex);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (it->get_id() == std::this_thread::get_id()) {
                ++it;
                continue;
            }
            others.push_back(std::move(*it));
            it = m_threads.erase(it);
        }
    }
    for (std::thread& thread : others) {
        if (thread.joinable())
            thread.join();
    }
    // Another caller may have taken some handles first; its threads must be done all the same.
    const int self = t_threadOf == this ? 1 : 0;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_liveThreads <= self; });
}

template <typename Body, typename... Args> void JoinWorker::addThread(Body body, Args&&... args) {
    {
        std::lock_guard lock(m_mutex);
        ++m_liveThreads;
    }
    std::lock_guard lock(m_threadsMutex);
    m_threads.emplace_back(
        [this, body](auto... bodyArgs) {
            t_threadOf = this;
            (this->*body)(std::move(bodyArgs)...);
            {
                std::lock_guard live(m_mutex);
                --m_liveThreads;
            }
            m_changed.notify_all();
        },
        std::forward<Args>(args)...);
}

std::optional<std::string> JoinWorker::setPriority(PriorityTag tag) {
    if (!m_running.load() || m_tid.load() == 0)
        return std::nullopt;
    {
        // A hand-over under way settles first (within a block), so that there is one thread to set.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_handOver.settled(); });
        if (m_handOver.ended())
            return std::nullopt;
    }
    auto refusal = applyThreadPriority(m_tid.load(), tag);
    if (!refusal)
        return std::nullopt;

    // An ordinary user can lower a thread but never raise it back; a thread started from ours has our level.
    auto levelSet = std::make_shared<std::promise<std::optional<std::string>>>();
    auto levelTaken = levelSet->get_future();
    addThread(&JoinWorker::takeOver, levelSet, tag);
    if (levelTaken.get())
        return refusal; // above our own level too: the refusal stands
    {
        std::lock_guard lock(m_mutex);
        // The join may have ended meanwhile; then the fresh thread has nothing to do.
        m_handOver.ask();
    }
    m_changed.notify_all();
    return std::nullopt;
}

void JoinWorker::takeOver(std::shared_ptr<std::promise<std::optional<std::string>>> levelSet,
                          PriorityTag tag) {
    auto refusal = applyThreadPriority(::gettid(), tag);
    const bool levelHolds = !refusal;
    levelSet->set_value(std::move(refusal));
    if (!levelHolds)
        return;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_handOver.decided(); });
        if (!m_handOver.take())
            return;
    }
    becomeWorker();
    copyAndEnd(Step{});
}

void JoinWorker::becomeWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_workerId = std::this_thread::get_id();
        m_tid = ::gettid();
    }
    m_changed.notify_all();
}

std::vector<std::string> JoinWorker::verified() const {
    std::lock_guard lock(m_mutex);
    return m_verified;
}

std::map<DigestKind, std::string> JoinWorker::outputDigests() const {
    std::lock_guard lock(m_mutex);
    return m_outputDigests;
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
    PartRemovalResult result = removeIncompletePart(m_partPath, *m_partIdentity);
    if (result.kind != PartRemoval::Kept)
        m_partLeft = false;
    return result;
}

JoinWorker::Checkpoint JoinWorker::checkpoint() {
    std::unique_lock lock(m_mutex);
    const auto mayGo = [this] {
        return m_stopRequested || m_handOver.due() || (!m_pauseRequested && !atHold());
    };
    if (!mayGo()) {
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait(lock, mayGo);
        m_waiting = false;
    }
    m_copy->holdAt = m_holdAt;
    if (m_stopRequested)
        return Checkpoint::Stop;
    if (m_handOver.due()) {
        m_handOver.letGo();
        m_changed.notify_all();
        return Checkpoint::HandOver;
    }
    return Checkpoint::Go;
}

void JoinWorker::finish(JoinOutcome outcome) {
    {
        std::lock_guard lock(m_mutex);
        m_filesClosed = true;
        m_outcome = outcome;
    }
    m_changed.notify_all();
}

JoinWorker::Step JoinWorker::prepare(JoinJob& job) {
    if (job.priority) {
        if (auto refusal = applyThreadPriority(::gettid(), *job.priority))
            return fail({}, "the system refused the priority " +
                                std::string(priorityLevelName(*job.priority)) + ": " + *refusal);
    }

    // Counted as every list counts: a file missing since it was listed fails the join when it is reached.
    std::int64_t total = 0;
    for (std::size_t i = 0; i < job.inputs.size(); ++i)
        total += listedSize(i < job.listed.size() ? job.listed[i] : stampOf(job.inputs[i]));
    m_bytesTotal = total;

    if (auto refusal = resolveOutputPath(job.outputPath, job.existing))
        return fail(refusal->file, refusal->reason);
    {
        std::lock_guard lock(m_mutex);
        m_partPath = partPathFor(job.outputPath);
    }
    // Refused before anything is created: the finished rename would destroy that input.
    if (const auto refusal = inputIsOutputRefusal(job.inputs, job.outputPath))
        return fail(refusal->file, refusal->reason);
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
    if (m_partLeft)
        m_partIdentity = refusal ? identityOf(m_partPath) : std::optional(part.identity);
    if (refusal)
        return fail(refusal->file, refusal->reason);
    return {};
}

JoinWorker::Step JoinWorker::openSource(const std::string& path, const std::optional<FileStamp>* listed,
                                        const FileIdentity& target, Descriptor& source, FileStamp& opened) {
    if (listed && !*listed)
        return fail(path, "the file did not exist when it was listed");
    // Non-blocking, so that a named pipe in the list is refused instead of hanging the join.
    source.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!source.isOpen())
        return fail(path, errorText(errno));
    struct stat st {};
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
    if (::flock(source.get(), LOCK_SH | LOCK_NB) != 0)
        return fail(path,
                    errno == EWOULDBLOCK ? "the file is being written by another join" : errorText(errno));
    ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return {};
}

JoinWorker::Step JoinWorker::copyBlock() {
    Copy& c = *m_copy;
    const std::string& path = c.job.inputs[c.index];
    std::int64_t want = std::min<std::int64_t>(c.remaining, BlockSize);
    // A test's hold stops the copy at its very byte.
    if (c.holdAt && *c.holdAt > m_bytesCopied.load())
        want = std::min(want, *c.holdAt - m_bytesCopied.load());
    const auto step = c.copier.copyBlock(c.source.get(), c.part.fd.get(), static_cast<std::size_t>(want));
    if (step.error != 0)
        return fail(step.inputFailed ? path : c.job.outputPath, errorText(step.error));
    if (step.bytes == 0)
        return fail(path, "the file ended after " + std::to_string(c.opened.size - c.remaining) + " of " +
                              std::to_string(c.opened.size) + " bytes (it shrank while being read)");
    c.remaining -= step.bytes;
    const std::int64_t written = m_bytesCopied += step.bytes;
    if (written - c.flushedTo >= WriteBackStep) {
        ::sync_file_range(c.part.fd.get(), c.flushedTo, written - c.flushedTo, SYNC_FILE_RANGE_WRITE);
        c.flushedTo = written;
    }
    return {};
}

JoinWorker::Step JoinWorker::endOfFile() {
    Copy& c = *m_copy;
    const std::string& path = c.job.inputs[c.index];
    // Bytes added or rewritten while we read would make an image other than the one listed.
    struct stat st {};
    if (::fstat(c.source.get(), &st) != 0)
        return fail(path, errorText(errno));
    const FileStamp after = stampOf(st);
    if (after.size > c.opened.size)
        return fail(path, "the file grew while it was read: " + std::to_string(c.opened.size) +
                              " bytes when opened, " + std::to_string(after.size) + " now");
    // A part deleted or linked while read keeps its bytes; a rewrite with its time put back does not.
    const bool rewritten = after.changedNs != c.opened.changedNs && after.links == c.opened.links;
    if (after.modifiedNs != c.opened.modifiedNs || rewritten)
        return fail(path, "the file was modified while it was read");
    if (const int error = c.source.close(); error != 0)
        return fail(path, errorText(error));
    if (auto mismatch = c.verifier.endInput(c.index))
        return fail(path, mismatch->reason);
    ++c.index;
    return {};
}

void JoinWorker::followMovedPart(int fd) {
    std::lock_guard lock(m_mutex);
    if (!m_partIdentity || identityOf(m_partPath) == m_partIdentity)
        return;
    // Its folder was renamed meanwhile: say, and remove, what is left where it is now.
    if (std::string now = currentPathOf(fd); !now.empty())
        m_partPath = std::move(now);
}

JoinWorker::Step JoinWorker::commit(const JoinJob& job, PartFile& part) {
    if (auto failure = commitPartFile(part, job.outputPath, job.existing)) {
        std::lock_guard lock(m_mutex);
        // A failure after the rename (flushing the folder) leaves no part file behind.
        m_partPath = part.path;
        m_partLeft = m_partIdentity && identityOf(m_partPath) == m_partIdentity;
        return fail(failure->file, failure->reason);
    }
    std::lock_guard lock(m_mutex);
    m_partLeft = false;
    return {};
}

void JoinWorker::run(JoinJob job) {
    becomeWorker();
    report(m_callbacks.started);
    m_copy = std::make_unique<Copy>();
    Step step;
    try {
        step = prepare(job);
        if (step.goes())
            step = openTarget(job, m_copy->part);
    } catch (const std::exception& e) {
        step = fail(job.outputPath, e.what());
    }
    m_copy->verifier = JoinVerifier(job.verification);
    if (m_copy->verifier.active()) {
        JoinVerifier& verifier = m_copy->verifier;
        m_copy->copier.setObserver(
            [&verifier](const unsigned char* data, std::size_t size) { verifier.feed(data, size); });
    }
    m_copy->job = std::move(job);
    copyAndEnd(std::move(step));
}

bool JoinWorker::copyAndEnd(Step step) {
    try {
        std::optional<Step> copied = copyInputs(std::move(step));
        if (!copied)
            return false; // the fresh thread goes on from here
        step = copied->goes() ? completeOutput() : std::move(*copied);
    } catch (const std::exception& e) {
        step = fail(m_copy->job.outputPath, e.what());
    }
    closeFiles();
    endJoin(step);
    return true;
}

std::optional<JoinWorker::Step> JoinWorker::copyInputs(Step step) {
    Copy& c = *m_copy;
    while (step.goes()) {
        const Checkpoint at = checkpoint();
        if (at == Checkpoint::HandOver)
            return std::nullopt;
        if (at == Checkpoint::Stop)
            return Step{Step::Kind::Stop, {}};
        if (c.source.isOpen())
            step = c.remaining > 0 ? copyBlock() : endOfFile();
        else if (c.index == c.job.inputs.size())
            break; // every input copied, and the last checkpoint passed
        else
            step = beginInput();
    }
    return step;
}

JoinWorker::Step JoinWorker::beginInput() {
    Copy& c = *m_copy;
    report(m_callbacks.fileBegins, c.index, c.job.inputs[c.index]);
    const std::optional<FileStamp>* listed = c.index < c.job.listed.size() ? &c.job.listed[c.index] : nullptr;
    Step step = openSource(c.job.inputs[c.index], listed, c.part.identity, c.source, c.opened);
    c.verifier.beginInput(c.index);
    c.remaining = c.opened.size;
    c.copier.reset();
    return step;
}

JoinWorker::Step JoinWorker::completeOutput() {
    Copy& c = *m_copy;
    // The new bytes take the output's name only once every value given for them matched.
    if (auto mismatch = c.verifier.endOutput())
        return fail(c.job.outputPath, mismatch->reason);
    Step step = commit(c.job, c.part);
    if (step.goes()) {
        std::lock_guard lock(m_mutex);
        m_verified = c.verifier.verified();
        m_outputDigests = c.verifier.outputDigests();
    }
    return step;
}

void JoinWorker::closeFiles() {
    Copy& c = *m_copy;
    c.source.reset();
    if (c.part.fd.isOpen())
        followMovedPart(c.part.fd.get());
    c.part.fd.reset();
    {
        // From here on nothing is handed over: a thread still waiting for the copy goes away.
        std::lock_guard lock(m_mutex);
        m_handOver.end();
    }
    m_changed.notify_all();
}

void JoinWorker::endJoin(const Step& step) {
    // Every file is closed by now; whoever waits in stop() may touch the part file.
    if (step.kind == Step::Kind::Fail) {
        FileFailure error = step.error;
        error.partFileLeft = partFileLeft();
        finish(JoinOutcome::Failed);
        report(m_callbacks.failed, error);
    } else if (step.kind == Step::Kind::Stop) {
        finish(JoinOutcome::Stopped);
    } else {
        finish(JoinOutcome::Completed);
        report(m_callbacks.completed);
    }
    m_running = false;
    report(m_callbacks.ended);
}

} // namespace velkor
