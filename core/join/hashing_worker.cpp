/*
 * Passes a copy's bytes and input boundaries to a list of consumers on a second thread, in the
 * order they were handed over. The copying side gathers kernel-copied ranges without the lock,
 * then queues them, filled buffers and boundaries at the tail of a ring; run() takes entries from
 * the head and feeds them unlocked. One mutex guards the ring and its flags, and one condition
 * variable serves both sides, so each wait tests its own condition. start() comes before anything
 * that may wait for room or for the ring to empty. The first failure is kept, and later entries
 * are only counted out.
 */
#include "core/join/hashing_worker.h"

#include "core/base/posix_file.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace velkor {

namespace {

// The copy gathers neighbouring blocks the kernel copied up to this many before it takes the lock to hand
// them over, and the thread reads them back this many at a time: fewer calls, in pieces that still stay
// in the processor's cache while they are hashed.
constexpr std::size_t BlocksPerEntry = 4;

constexpr std::int64_t LeastLead = std::int64_t{32} << 20;
constexpr std::int64_t MostLead = std::int64_t{1} << 30;

} // namespace

std::int64_t HashingWorker::defaultLead() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // An unknown memory size counts as 0 and so gets the least lead. 4 GiB gives 512 MiB, and 16
    // GiB would give 2 GiB but is held to 1 GiB.
    const std::int64_t memory = pages > 0 && pageSize > 0 ? std::int64_t{pages} * pageSize : 0;
    return std::clamp(memory / 8, LeastLead, MostLead);
}

// With a lead of 32 MiB an entry may grow to 4 MiB, or to four blocks if that is more. No thread
// runs until start().
HashingWorker::HashingWorker(std::vector<StreamConsumer*> consumers, int outputFd, std::size_t blockSize,
                             std::int64_t lead)
    : m_consumers(std::move(consumers)), m_outputFd(outputFd), m_blockSize(blockSize), m_lead(lead),
      m_entryBytes(std::max(BlocksPerEntry * blockSize, static_cast<std::size_t>(lead / 8))),
      m_readBack(std::make_unique<unsigned char[]>(BlocksPerEntry * blockSize)) {}

HashingWorker::~HashingWorker() {
    stop();
}

void HashingWorker::start() {
    if (m_thread.joinable()) {
        {
            // Leaving, unlike dropping, keeps the ring and what is left of a half-fed entry for
            // the next thread.
            std::lock_guard lock(m_mutex);
            m_leave = true;
            setInterrupt();
        }
        m_changed.notify_all();
        m_thread.join();
        // Nothing feeds them now: their own threads may move.
        for (StreamConsumer* consumer : m_consumers)
            consumer->followCallingThread();
    }
    {
        // A hold is not cleared here: a worker restarted while held gets its thread, which then
        // waits.
        std::lock_guard lock(m_mutex);
        m_leave = false;
        m_drop = false;
        setInterrupt();
    }
    m_thread = std::thread(&HashingWorker::run, this);
    // Whoever sets priorities must find the new thread.
    std::unique_lock lock(m_mutex);
    // The old thread zeroed the id before it was joined, so any other value is the new thread's.
    m_changed.wait(lock, [this] { return m_tid.load() != 0; });
}

// Returns without waiting for the thread, which may still finish the piece or entry it is feeding.
void HashingWorker::hold(bool held) {
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
        setInterrupt();
    }
    m_changed.notify_all();
}

void HashingWorker::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_drop = true;
        setInterrupt();
    }
    m_changed.notify_all();
    // A second call finds nothing to join, so the destructor may follow an earlier stop().
    if (m_thread.joinable())
        m_thread.join();
}

void HashingWorker::run() {
    std::unique_lock lock(m_mutex);
    m_tid = static_cast<pid_t>(::gettid());
    m_changed.notify_all();
    for (;;) {
        // Evaluated under the lock, both here and inside the wait. While held, ready() is false,
        // but leaving and dropping still get through.
        const auto due = [this] { return m_drop || m_leave || ready(); };
        if (!due()) {
            m_feederWaits = true;
            m_changed.wait(lock, due);
            m_feederWaits = false;
        }
        if (m_drop || m_leave || m_count == 0)
            break;
        // The copy fills only free slots: this one stays ours until it is counted out.
        Entry& entry = m_ring[m_head];
        // readBack() shrinks the entry as it goes, so its size must be noted first to tell how
        // much was fed.
        const std::size_t sizeBefore = entry.size;
        // Hashing runs without the lock, so the copy can go on queueing behind this entry.
        lock.unlock();
        const bool whole = feed(entry);
        lock.lock();
        const bool leadFreed = entry.kind == Entry::Kind::Written;
        // An entry of 4 MiB interrupted with 1 MiB left frees 3 MiB now, and the last 1 MiB when
        // it is finished. After a failure the entry counts as whole and frees everything.
        if (leadFreed)
            m_queuedWritten -= static_cast<std::int64_t>(whole ? sizeBefore : sizeBefore - entry.size);
        // The head stays where it is, so the rest of this entry is fed before anything behind it.
        if (!whole) {
            if (m_copyWaits)
                m_changed.notify_all();
            continue;
        }
        m_head = (m_head + 1) % Slots;
        if (--m_count == 0)
            m_hurry = false;
        // Waking the copy only once half the ring is free spares a wake-up per block.
        if (m_copyWaits && (m_count <= Slots / 2 || leadFreed))
            m_changed.notify_all();
    }
    // Must be reset while the lock is held and before the thread ends, or start() would take this
    // id for that of the next thread.
    m_tid = 0;
}

template <typename Room> void HashingWorker::waitForRoom(std::unique_lock<std::mutex>& lock, Room room) {
    if (room())
        return;
    // Keeps the thread feeding until the ring is empty, even when what is queued is too little to
    // make it ready otherwise.
    m_hurry = true;
    if (m_feederWaits)
        m_changed.notify_all();
    m_copyWaits = true;
    m_changed.wait(lock, room);
    m_copyWaits = false;
}

HashingWorker::Entry& HashingWorker::tail(std::unique_lock<std::mutex>& lock) {
    waitForRoom(lock, [this] { return m_count < Slots; });
    // With the head at 14 and 3 entries queued, the free slot is (14 + 3) % 16 = 1.
    return m_ring[(m_head + m_count) % Slots];
}

// Gives up the lock before notifying, so that the woken thread does not run straight into it.
// Callers must not touch the shared state afterwards.
void HashingWorker::wakeFeeder(std::unique_lock<std::mutex>& lock) {
    const bool wake = m_feederWaits && ready();
    lock.unlock();
    if (wake)
        m_changed.notify_all();
}

void HashingWorker::push(Entry::Kind kind, std::size_t index, std::int64_t offset, std::size_t size) {
    std::unique_lock lock(m_mutex);
    Entry& entry = tail(lock);
    entry.kind = kind;
    entry.index = index;
    entry.offset = offset;
    entry.size = size;
    ++m_count;
    // A boundary's verdict is awaited sooner than a full ring.
    if (kind != Entry::Kind::Read && kind != Entry::Kind::Written)
        m_hurry = true;
    wakeFeeder(lock);
}

void HashingWorker::pushWritten() {
    if (m_written == 0)
        return;
    const std::size_t size = m_written;
    m_written = 0;
    std::unique_lock lock(m_mutex);
    // Tested before the new bytes are added, so the queue may pass the lead by the one range being
    // handed.
    waitForRoom(lock, [this] { return m_queuedWritten < m_lead; });
    m_queuedWritten += static_cast<std::int64_t>(size);
    // The thread feeds the head entry unlocked: only an entry behind it may grow.
    if (m_count >= 2) {
        // The newest entry sits one slot before the free one. It grows only if the new range
        // starts exactly where it ends and the sum stays within m_entryBytes.
        Entry& last = m_ring[(m_head + m_count - 1) % Slots];
        if (last.kind == Entry::Kind::Written &&
            last.offset + static_cast<std::int64_t>(last.size) == m_writtenAt &&
            last.size + size <= m_entryBytes) {
            last.size += size;
            return wakeFeeder(lock);
        }
    }
    Entry& entry = tail(lock);
    entry.kind = Entry::Kind::Written;
    entry.offset = m_writtenAt;
    entry.size = size;
    ++m_count;
    wakeFeeder(lock);
}

void HashingWorker::beginInput(std::size_t index) {
    pushWritten();
    push(Entry::Kind::BeginInput, index, 0, 0);
}

unsigned char* HashingWorker::buffer() {
    // Ranges still being gathered come earlier in the output than what this buffer will hold, so
    // they must be queued first.
    pushWritten();
    std::unique_lock lock(m_mutex);
    Entry& entry = tail(lock);
    // Allocated at a slot's first use and kept for its later ones; slots that carry only ranges or
    // boundaries never need one.
    if (!entry.buffer)
        entry.buffer = std::make_unique<unsigned char[]>(m_blockSize);
    return entry.buffer.get();
}

// Must follow buffer() with nothing queued in between. It needs no wait, because buffer() already
// found the slot free.
void HashingWorker::handRead(std::size_t size) {
    // The slot buffer() gave is still the free one at the tail: only the copy fills slots.
    std::unique_lock lock(m_mutex);
    Entry& entry = m_ring[(m_head + m_count) % Slots];
    entry.kind = Entry::Kind::Read;
    entry.size = size;
    ++m_count;
    wakeFeeder(lock);
}

void HashingWorker::handWritten(std::int64_t offset, std::size_t size) {
    // Neighbouring blocks are gathered without the lock: four full blocks in a row make one range,
    // and a fifth pushes that range out and starts another.
    if (m_written > 0 && m_writtenAt + static_cast<std::int64_t>(m_written) == offset &&
        m_written + size <= BlocksPerEntry * m_blockSize) {
        m_written += size;
        return;
    }
    pushWritten();
    m_writtenAt = offset;
    m_written = size;
}

void HashingWorker::endInput(std::size_t index) {
    pushWritten();
    push(Entry::Kind::EndInput, index, 0, 0);
}

void HashingWorker::endOutput() {
    pushWritten();
    push(Entry::Kind::EndOutput, 0, 0, 0);
}

void HashingWorker::catchUp() {
    pushWritten();
    std::unique_lock lock(m_mutex);
    if (m_count > 0)
        m_hurry = true;
    wakeFeeder(lock);
}

void HashingWorker::drain() {
    catchUp();
    std::unique_lock lock(m_mutex);
    m_copyWaits = true;
    // An entry is counted out only after it was fed, so 0 means the consumers have had the last
    // one too. Under a hold this waits for the release; a drop ends it with entries left unfed.
    m_changed.wait(lock, [this] { return m_count == 0 || m_drop; });
    m_copyWaits = false;
}

std::optional<VerificationFailure> HashingWorker::failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

int HashingWorker::readError() const {
    std::lock_guard lock(m_mutex);
    return m_readError;
}

bool HashingWorker::feed(Entry& entry) {
    // Nothing after the first failure is judged, as when the copy stops there.
    if (m_failed.load(std::memory_order_relaxed))
        return true;
    switch (entry.kind) {
    case Entry::Kind::BeginInput:
        for (StreamConsumer* consumer : m_consumers)
            consumer->beginInput(entry.index);
        break;
    case Entry::Kind::Read:
        feedBytes(entry.buffer.get(), entry.size);
        break;
    case Entry::Kind::Written:
        return readBack(entry);
    case Entry::Kind::EndInput:
        for (StreamConsumer* consumer : m_consumers) {
            if (auto failure = consumer->endInput(entry.index)) {
                fail(std::move(*failure));
                // Leaves the loop over the consumers: the first one in their order to object gives
                // the failure.
                break;
            }
        }
        break;
    case Entry::Kind::EndOutput:
        for (StreamConsumer* consumer : m_consumers) {
            if (auto failure = consumer->endOutput()) {
                fail(std::move(*failure));
                break;
            }
        }
        break;
    }
    return true;
}

void HashingWorker::feedBytes(const unsigned char* data, std::size_t size) {
    for (StreamConsumer* consumer : m_consumers)
        consumer->feed(data, size);
    // Asked only once every consumer has the piece, so that a bad piece is noticed here and not at
    // the next boundary.
    for (StreamConsumer* consumer : m_consumers) {
        if (auto failure = consumer->failedSoFar())
            return fail(std::move(*failure));
    }
}

bool HashingWorker::readBack(Entry& entry) {
    const std::size_t piece = BlocksPerEntry * m_blockSize;
    while (entry.size > 0 && !m_failed.load(std::memory_order_relaxed)) {
        // Offset and size already stand at the first unfed byte, so whichever thread comes next
        // resumes there.
        if (m_interrupt.load(std::memory_order_acquire))
            return false;
        const std::size_t want = std::min(entry.size, piece);
        // pread leaves the descriptor's own offset alone, which the copy is using at the same time
        // to write.
        const ssize_t got = ::pread(m_outputFd, m_readBack.get(), want, entry.offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A file that ends before the bytes just written to it was cut by someone else.
            const int error = got < 0 ? errno : EIO;
            fail({std::nullopt, "the copied bytes cannot be read back to be verified: " + errorText(error)},
                 error);
            return true;
        }
        feedBytes(m_readBack.get(), static_cast<std::size_t>(got));
        entry.offset += got;
        entry.size -= static_cast<std::size_t>(got);
    }
    return true;
}

void HashingWorker::fail(VerificationFailure failure, int readError) {
    std::lock_guard lock(m_mutex);
    if (!m_failure) {
        m_failure = std::move(failure);
        m_readError = readError;
    }
    // Set after the failure is stored, so whoever sees failed() return true finds a value in
    // failure().
    m_failed.store(true, std::memory_order_release);
}

} // namespace velkor
