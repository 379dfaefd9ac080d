#pragma once

#include "core/verify/stream_consumer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace velkor {

// Feeds the joined bytes to their consumers on a thread of its own while the join copies on another, so
// that a verified join costs the slower of the two instead of their sum. The copy hands over, in order,
// the input boundaries and its blocks through a ring of Slots entries. A block the copy read into a slot's
// buffer is fed from there; bytes that the kernel copied are read back from the output, still in the page
// cache, so that the copy keeps its kernel copy. Those cost no memory of ours, so the copy may run up to
// a lead of them ahead: a disk that stalls the copy's writes then finds the hashing still busy with what
// the copy did meanwhile, instead of both taking turns. The copy waits only while every slot is taken or
// the lead is used up. The first failure ends the feeding; the copy asks for it between its blocks.
class HashingWorker final {
public:
    static constexpr std::size_t Slots = 16;
    // An eighth of the memory, from 32 MiB to 1 GiB: enough to cover a disk's write-back stalls, while the
    // bytes stay in the page cache until read back.
    static std::int64_t defaultLead();
    // For a copy that waits for verdicts on its way (an input's digest, a fragment of an implanted MD5):
    // the wait, and a pause asked meanwhile, stay short.
    static constexpr std::int64_t ShortLead = std::int64_t{32} << 20;

    // `outputFd` and the consumers must outlive this; the consumers are fed in their order. `lead`: how
    // many bytes the kernel copied may wait to be read back.
    HashingWorker(std::vector<StreamConsumer*> consumers, int outputFd, std::size_t blockSize,
                  std::int64_t lead = defaultLead());
    ~HashingWorker();
    HashingWorker(const HashingWorker&) = delete;
    HashingWorker& operator=(const HashingWorker&) = delete;

    // Starts the feeding thread from the calling thread, whose priority it takes, as do the consumers'
    // own threads. A thread started before stops between two pieces, and the new one goes on from there.
    void start();
    // While held, nothing more is fed: the thread stops between two pieces (a pause).
    void hold(bool held);
    // Ends the thread at once: what it has not fed yet is dropped.
    void stop();
    // The feeding thread's id; 0 when none runs.
    pid_t threadId() const { return m_tid.load(); }

    // The copy's side, from one thread at a time, in the order of the bytes.
    void beginInput(std::size_t index);
    // The buffer, blockSize bytes, of the next free slot; waits while every slot is taken.
    unsigned char* buffer();
    // The first `size` bytes of buffer() are the next ones.
    void handRead(std::size_t size);
    // The next `size` bytes are in the output from `offset` on; waits while the lead is used up.
    void handWritten(std::int64_t offset, std::size_t size);
    void endInput(std::size_t index);
    void endOutput();
    // Lets the thread feed all that was handed, without waiting for it: the copy is about to wait.
    void catchUp();
    // Returns once all that was handed is fed.
    void drain();

    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    // The first failure in the order of the bytes; up to date after drain(). With `readError` set the
    // output could not be read back (that errno), and the failure says nothing about the bytes.
    std::optional<VerificationFailure> failure() const;
    int readError() const;

private:
    struct Entry final {
        enum class Kind { BeginInput, Read, Written, EndInput, EndOutput } kind = Kind::Read;
        std::size_t index = 0;
        std::int64_t offset = 0;
        std::size_t size = 0;
        std::unique_ptr<unsigned char[]> buffer;
    };

    void run();
    // Takes the next entry's slot; waits while every slot is taken. Under m_mutex.
    Entry& tail(std::unique_lock<std::mutex>& lock);
    void push(Entry::Kind kind, std::size_t index, std::int64_t offset, std::size_t size);
    void pushWritten();
    // The thread has enough to do, or is asked to hurry. Under m_mutex.
    bool ready() const {
        if (m_held)
            return false;
        return m_count > 0 && (m_count >= Slots / 2 || m_queuedWritten >= WakeBytes || m_hurry);
    }
    // Waits, under m_mutex, until `room` holds, letting the thread feed all it has meanwhile.
    template <typename Room> void waitForRoom(std::unique_lock<std::mutex>& lock, Room room);
    void wakeFeeder(std::unique_lock<std::mutex>& lock);
    // False when it stopped within the entry, which then holds what is left.
    bool feed(Entry& entry);
    void feedBytes(const unsigned char* data, std::size_t size);
    bool readBack(Entry& entry);
    // Whether the thread should stop between two pieces. Under m_mutex.
    void setInterrupt() { m_interrupt.store(m_held || m_leave || m_drop, std::memory_order_release); }
    void fail(VerificationFailure failure, int readError = 0);

    // Bytes the kernel copied that wake the thread: fewer wake-ups than one a block.
    static constexpr std::int64_t WakeBytes = 1 << 20;

    std::vector<StreamConsumer*> m_consumers;
    int m_outputFd;
    std::size_t m_blockSize;
    std::int64_t m_lead;
    // Neighbouring bytes the kernel copied join one entry up to this many, so that the copy waiting on
    // the lead goes on once that much was fed.
    std::size_t m_entryBytes;
    std::unique_ptr<unsigned char[]> m_readBack;
    // Bytes the kernel copied that are not handed yet: neighbours are handed as one entry.
    std::int64_t m_writtenAt = 0;
    std::size_t m_written = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Entry m_ring[Slots];
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    // Bytes the kernel copied, handed and not yet fed.
    std::int64_t m_queuedWritten = 0;
    bool m_hurry = false;
    bool m_leave = false; // between two pieces, the rest left for the next thread
    bool m_drop = false;  // at once
    bool m_held = false;
    std::atomic<bool> m_interrupt{false};
    bool m_feederWaits = false;
    bool m_copyWaits = false;
    std::optional<VerificationFailure> m_failure;
    int m_readError = 0;
    std::atomic<bool> m_failed{false};
    std::atomic<pid_t> m_tid{0};
    std::thread m_thread;
};

} // namespace velkor
