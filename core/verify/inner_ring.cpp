/*
 * Passes bytes from a writer to a reader through a fixed set of blocks, so that a slow reader
 * holds the writer back instead of letting memory grow. A block's index goes from m_free to
 * m_current, m_filled, m_readBlock and back to m_free. One mutex guards the two queues, while
 * m_current's bytes are filled by the writer without it.
 */
#include "core/verify/inner_ring.h"

#include <algorithm>
#include <cstring>

namespace velkor::inner {

BlockRing::BlockRing(std::size_t blocks, std::size_t blockSize) : m_blockSize(blockSize) {
    for (std::size_t i = 0; i < blocks; ++i) {
        m_storage.push_back(std::make_unique<unsigned char[]>(blockSize));
        m_free.push_back(i);
    }
}

bool BlockRing::takeFreeBlock() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_free.empty() || m_abandoned; });
    if (m_abandoned)
        return false;
    m_current = {m_free.back(), 0};
    m_free.pop_back();
    m_filling = true;
    return true;
}

void BlockRing::handOver() {
    {
        const std::lock_guard lock(m_mutex);
        m_filled.push_back(m_current);
    }
    m_filling = false;
    m_changed.notify_all();
}

// Waits while no block is free. With blocks of 4 bytes, a push of 10 hands over two and leaves 2
// bytes in a third, for a later push or close to pass on.
void BlockRing::push(const unsigned char* data, std::size_t size) {
    while (size > 0 && !m_abandoned) {
        if (!m_filling && !takeFreeBlock())
            return;
        const std::size_t n = std::min(size, m_blockSize - m_current.size);
        std::memcpy(m_storage[m_current.block].get() + m_current.size, data, n);
        m_current.size += n;
        data += n;
        size -= n;
        if (m_current.size == m_blockSize)
            handOver();
    }
}

void BlockRing::close() {
    if (m_filling && m_current.size > 0)
        handOver();
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

std::span<const unsigned char> BlockRing::next() {
    std::unique_lock lock(m_mutex);
    if (m_reading) {
        // The span given by the previous call ends here: its block may be filled again at once.
        m_free.push_back(m_readBlock);
        m_reading = false;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return !m_filled.empty() || m_closed; });
    // Closed and drained: an empty span means the end, and blocks already filled are given before
    // it.
    if (m_filled.empty())
        return {};
    const Filled filled = m_filled.front();
    m_filled.pop_front();
    m_reading = true;
    m_readBlock = filled.block;
    return {m_storage[filled.block].get(), filled.size};
}

// Wakes a writer waiting for a block; push then drops what is left of its bytes.
void BlockRing::abandon() {
    {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
    }
    m_changed.notify_all();
}

} // namespace velkor::inner
