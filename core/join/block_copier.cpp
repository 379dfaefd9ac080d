/*
 * Moves one block at a time between two descriptors, by copy_file_range until it first fails and
 * by read and write from then on, both advancing the descriptors' own offsets so that the switch
 * neither skips nor repeats bytes.
 */
#include "core/join/block_copier.h"

#include <cerrno>
#include <unistd.h>

namespace velkor {

BlockCopier::Result BlockCopier::copyBlock(int inFd, int outFd, std::size_t maxBytes, unsigned char* buffer) {
    if (m_kernelCopy) {
        ssize_t n;
        do {
            n = ::copy_file_range(inFd, nullptr, outFd, nullptr, maxBytes, 0);
        } while (n < 0 && errno == EINTR);
        if (n >= 0)
            return Result{n, 0, false};
        // Any refusal (other filesystem, device, old kernel) or a real error: read/write either copies
        // the block or tells which of the two files failed.
        m_kernelCopy = false;
    }
    if (buffer)
        return readWrite(inFd, outFd, maxBytes, reinterpret_cast<char*>(buffer));
    // Grows but never shrinks, and is needed only when the caller brings no buffer.
    if (m_bufferSize < maxBytes) {
        m_buffer = std::make_unique<char[]>(maxBytes);
        m_bufferSize = maxBytes;
    }
    return readWrite(inFd, outFd, maxBytes, m_buffer.get());
}

BlockCopier::Result BlockCopier::readWrite(int inFd, int outFd, std::size_t maxBytes, char* buffer) {
    ssize_t got;
    do {
        got = ::read(inFd, buffer, maxBytes);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return Result{0, errno, true};
    // A write may take less than asked: of 100 bytes read, 60 written leave 40 for the next turn.
    for (ssize_t done = 0; done < got;) {
        const ssize_t put = ::write(outFd, buffer + done, static_cast<std::size_t>(got - done));
        if (put < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so EIO is reported for it.
        if (put <= 0)
            return Result{done, put < 0 ? errno : EIO, false};
        done += put;
    }
    return Result{got, 0, false};
}

} // namespace velkor
