#pragma once

#include <cstddef>
#include <cstdint>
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

    // Copies at most maxBytes; a short count is not an error. Read/write goes through `buffer` (of
    // maxBytes at least) when one is given, so that the caller finds the bytes there.
    Result copyBlock(int inFd, int outFd, std::size_t maxBytes, unsigned char* buffer = nullptr);

    // A new input starts: try the kernel copy again.
    void reset() { m_kernelCopy = true; }
    bool usesKernelCopy() const { return m_kernelCopy; }

private:
    Result readWrite(int inFd, int outFd, std::size_t maxBytes, char* buffer);

    bool m_kernelCopy = true;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_bufferSize = 0;
};

} // namespace velkor
