#include "core/join/join_worker.h"

#include <unistd.h>

namespace velkor {

namespace {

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
        m_notices.clear();
        m_matched.clear();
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

bool JoinWorker::stopAsked() const {
    std::lock_guard lock(m_mutex);
    return m_stopRequested && !m_filesClosed;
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
    if (!refusal) {
        {
            // The hashing thread follows at the next checkpoint, started again from the copying one.
            std::lock_guard lock(m_mutex);
            ++m_levelChanges;
        }
        m_changed.notify_all();
        return std::nullopt;
    }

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
    std::unique_ptr<Join> join;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_handOver.decided(); });
        join = m_handOver.take();
        if (!join)
            return;
    }
    becomeWorker();
    copyAndEnd(std::move(join), Step{});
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

std::vector<std::string> JoinWorker::notices() const {
    std::lock_guard lock(m_mutex);
    return m_notices;
}

std::vector<std::optional<DigestKind>> JoinWorker::matched() const {
    std::lock_guard lock(m_mutex);
    return m_matched;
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

JoinWorker::Checkpoint JoinWorker::checkpoint(std::unique_ptr<Join>& join,
                                              std::optional<std::int64_t>& holdAt, int& levelSeen) {
    std::unique_lock lock(m_mutex);
    const auto mayGo = [&] {
        return m_stopRequested || m_handOver.due() || m_levelChanges != levelSeen ||
               (!m_pauseRequested && !atHold());
    };
    if (!mayGo()) {
        // A pause holds the hashing thread too; while a test holds the copy, it feeds what it has.
        const bool paused = m_pauseRequested;
        if (paused)
            join->holdHashing(true);
        else
            join->letHashingCatchUp();
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait(lock, mayGo);
        m_waiting = false;
        if (paused)
            join->holdHashing(false);
    }
    holdAt = m_holdAt;
    if (m_stopRequested)
        return Checkpoint::Stop;
    if (m_handOver.due()) {
        m_handOver.letGo(std::move(join));
        m_changed.notify_all();
        return Checkpoint::HandOver;
    }
    if (m_levelChanges != levelSeen) {
        levelSeen = m_levelChanges;
        return Checkpoint::Relevel;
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

void JoinWorker::publishPart(const Join& join) {
    std::lock_guard lock(m_mutex);
    m_partPath = join.partPath();
    m_partIdentity = join.partIdentity();
    m_partLeft = join.partFileLeft();
}

JoinWorker::Step JoinWorker::prepare(Join& join) {
    if (const auto& priority = join.job().priority) {
        if (auto refusal = applyThreadPriority(::gettid(), *priority))
            return fail({}, "the system refused the priority " + std::string(priorityLevelName(*priority)) +
                                ": " + *refusal);
    }
    auto failure = join.prepare();
    m_bytesTotal = join.bytesTotal();
    publishPart(join);
    if (failure)
        return stepOf(std::move(failure));
    // A stop that comes before anything is created leaves no trace. A pause takes hold only at the first
    // file.
    std::lock_guard lock(m_mutex);
    return m_stopRequested ? Step{Step::Kind::Stop, {}} : Step{};
}

JoinWorker::Step JoinWorker::openTarget(Join& join) {
    auto failure = join.openTarget();
    publishPart(join);
    return stepOf(std::move(failure));
}

void JoinWorker::run(JoinJob job) {
    becomeWorker();
    report(m_callbacks.started);
    auto join = std::make_unique<Join>(std::move(job));
    // A priority taken from here on reaches the hashing thread, which the target's opening starts.
    int levelSeen = 0;
    {
        std::lock_guard lock(m_mutex);
        levelSeen = m_levelChanges;
    }
    Step step;
    try {
        step = prepare(*join);
        if (step.goes())
            step = openTarget(*join);
        m_hashTid = join->hashingThreadId();
    } catch (const std::exception& e) {
        step = fail(join->job().outputPath, e.what());
    }
    copyAndEnd(std::move(join), std::move(step), levelSeen);
}

void JoinWorker::copyAndEnd(std::unique_ptr<Join> join, Step step, int levelSeen) {
    try {
        if (step.goes()) {
            std::optional<Step> copied = copyInputs(join, levelSeen);
            if (!copied)
                return; // the fresh thread goes on from here
            step = copied->goes() ? completeOutput(*join) : std::move(*copied);
        }
    } catch (const std::exception& e) {
        step = fail(join->job().outputPath, e.what());
    }
    closeFiles(*join);
    endJoin(step);
}

std::optional<JoinWorker::Step> JoinWorker::copyInputs(std::unique_ptr<Join>& join, int levelSeen) {
    std::optional<std::int64_t> holdAt;
    for (;;) {
        const Checkpoint at = checkpoint(join, holdAt, levelSeen);
        if (at == Checkpoint::HandOver)
            return std::nullopt;
        if (at == Checkpoint::Stop)
            return Step{Step::Kind::Stop, {}};
        if (at == Checkpoint::Relevel) {
            // A thread started from this one has its level.
            join->restartHashing();
            m_hashTid = join->hashingThreadId();
            continue;
        }
        // Every input copied, and the last checkpoint passed.
        if (join->next() == Join::Next::CompleteOutput)
            return Step{};
        if (Step step = copyStep(*join, holdAt); !step.goes())
            return step;
    }
}

JoinWorker::Step JoinWorker::copyStep(Join& join, std::optional<std::int64_t> holdAt) {
    switch (join.next()) {
    case Join::Next::BeginInput:
        report(m_callbacks.fileBegins, join.index(), join.job().inputs[join.index()]);
        return stepOf(join.beginInput());
    case Join::Next::CopyBlock: {
        // A test's hold stops the copy at its very byte.
        auto failure = join.copyBlock(holdAt);
        m_bytesCopied = join.bytesCopied();
        return stepOf(std::move(failure));
    }
    case Join::Next::EndInput:
        return stepOf(join.endInput());
    case Join::Next::CompleteOutput:
        break;
    }
    return Step{};
}

JoinWorker::Step JoinWorker::completeOutput(Join& join) {
    auto failure = join.completeOutput();
    publishPart(join);
    if (!failure) {
        std::lock_guard lock(m_mutex);
        m_verified = join.verified();
        m_notices = join.notices();
        m_matched = join.matched();
        m_outputDigests = join.outputDigests();
    }
    return stepOf(std::move(failure));
}

void JoinWorker::closeFiles(Join& join) {
    join.closeFiles();
    m_hashTid = 0;
    publishPart(join);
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
