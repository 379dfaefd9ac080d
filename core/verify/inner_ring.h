#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace velkor::inner {

// Blocks handed from the thread that feeds bytes to the thread that reads them, a fixed number of blocks
// of a fixed size: the feeder waits when all are full, so memory stays bounded whatever the image. The
// reader keeps the block it was last given until it asks for the next one, as libarchive's read callback
// requires; that block is handed out as it is, never copied again.
class BlockRing final {
public:
    BlockRing(std::size_t blocks, std::size_t blockSize);

    // Feeder: copies the bytes in, waiting for a free block when it must. After abandon() it drops them.
    void push(const unsigned char* data, std::size_t size);
    // Feeder: no more bytes; a block filled in part goes to the reader.
    void close();

    // Reader: the next block, the one given before going back to the feeder; empty at the end.
    std::span<const unsigned char> next();
    // Reader: no more blocks wanted; the feeder stops waiting and drops what it has.
    void abandon();

private:
    struct Filled final {
        std::size_t block = 0;
        std::size_t size = 0;
    };
    bool takeFreeBlock();
    void handOver();

    const std::size_t m_blockSize;
    std::vector<std::unique_ptr<unsigned char[]>> m_storage;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::size_t> m_free;
    std::deque<Filled> m_filled;
    bool m_closed = false;
    std::atomic<bool> m_abandoned{false};
    // The feeder's own block, filled outside the lock.
    bool m_filling = false;
    Filled m_current;
    // The reader's block, still in its hands.
    bool m_reading = false;
    std::size_t m_readBlock = 0;
};

} // namespace velkor::inner
