#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace velkor {

// One copy step from the current offset of one descriptor to that of another. Copies in the kernel
// (copy_file_range, which lets copy-on-write filesystems share the data) and falls back to read/write
// for the rest of the file when the kernel can't do it for this pair.
class BlockCopier final {
public:
    struct Result final {
        std::int64_t bytes = 0; // 0 with no error: the input ended
        int error = 0;          // errno of the failed call
        bool inputFailed = false;
    };

    // Copies at most maxBytes; a short count is not an error.
    Result copyBlock(int inFd, int outFd, std::size_t maxBytes);

    // A new input starts: try the kernel copy again.
    void reset() { m_kernelCopy = !m_observer; }
    // Shows every byte copied to `observer` (a digest), in order; the bytes then pass through our buffer.
    void setObserver(std::function<void(const unsigned char*, std::size_t)> observer) {
        m_observer = std::move(observer);
        m_kernelCopy = !m_observer;
    }
    bool usesKernelCopy() const { return m_kernelCopy; }

private:
    Result readWrite(int inFd, int outFd, std::size_t maxBytes);

    bool m_kernelCopy = true;
    std::function<void(const unsigned char*, std::size_t)> m_observer;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_bufferSize = 0;
};

} // namespace velkor
