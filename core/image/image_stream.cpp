/*
 * Joins a list of files into one read-only address space. The constructor measures each file and
 * records its start and size; read() maps a stream offset to a file through those tables and hands
 * each file's share to readPiece(), which has openPiece() bring in the right descriptor. Data that
 * ends too early gives an empty result, while a system error, a changed file or a spent byte
 * budget throws ImageReadFailure.
 */
#include "core/image/image_stream.h"

#include "core/base/text_format.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

// m_files is a reference, so the caller's vector must outlive the stream and keep its order: later
// opens look paths up by index.
ImageStream::ImageStream(const std::vector<std::string>& files) : m_files(files) {
    m_starts.reserve(files.size());
    m_sizes.reserve(files.size());
    for (const std::string& path : files) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            throw ImageReadFailure{displayName(path) + ": " + errorText(errno)};
        // A pipe would hold the read, and a device has no size to measure.
        if (!S_ISREG(st.st_mode))
            throw ImageReadFailure{displayName(path) + ": not a regular file"};
        m_starts.push_back(m_size);
        m_sizes.push_back(st.st_size);
        m_size += st.st_size;
    }
}

std::optional<std::vector<unsigned char>> ImageStream::read(std::int64_t offset, std::size_t count) {
    // Subtracting from m_size rather than adding count to offset keeps the sum from overflowing. A
    // zero count at the very end is allowed and gives an empty vector.
    if (offset < 0 || offset > m_size || static_cast<std::int64_t>(count) > m_size - offset)
        return std::nullopt;
    if (m_stats.bytesRead + static_cast<std::int64_t>(count) > MaxCheckReadBytes)
        throw ImageReadFailure{"the check would read more than " + groupThousands(MaxCheckReadBytes, ",") +
                               " bytes"};
    std::vector<unsigned char> bytes(count);
    std::size_t done = 0;
    // The last file that begins at or before the offset; empty files before it are passed over.
    auto piece = std::upper_bound(m_starts.begin(), m_starts.end(), offset) - m_starts.begin() - 1;
    // With sizes 100, 0 and 50, read(90, 30) takes 10 bytes from file 0, nothing from file 1 and
    // 20 from file 2.
    while (done < count) {
        const auto index = static_cast<std::size_t>(piece);
        const std::int64_t at = offset + static_cast<std::int64_t>(done);
        const std::int64_t inPiece = m_sizes[index] - (at - m_starts[index]);
        if (inPiece > 0) {
            const auto take = static_cast<std::size_t>(
                std::min<std::int64_t>(inPiece, static_cast<std::int64_t>(count - done)));
            readPiece(index, at - m_starts[index], bytes.data() + done, take);
            done += take;
        }
        ++piece;
    }
    m_stats.bytesRead += static_cast<std::int64_t>(count);
    return bytes;
}

void ImageStream::openPiece(std::size_t index) {
    // m_openIndex starts at 0, so the index alone would pass for file 0 being open before anything
    // is.
    if (m_open.isOpen() && m_openIndex == index)
        return;
    // Closed before the next is opened, so that the check never holds more than one descriptor.
    m_open.reset();
    const std::string& path = m_files[index];
    // Non-blocking, so that a file swapped for a pipe since it was measured cannot hold the open.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen())
        throw ImageReadFailure{displayName(path) + ": " + errorText(errno)};
    ++m_stats.filesOpened;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw ImageReadFailure{displayName(path) + ": " + errorText(errno)};
    // The size must still match, because the starts of all later files were summed from it.
    if (!S_ISREG(st.st_mode) || st.st_size != m_sizes[index])
        throw ImageReadFailure{displayName(path) + ": changed while being checked: it was " +
                               byteCountText(m_sizes[index], ",") + " when measured"};
    m_open = std::move(fd);
    m_openIndex = index;
}

void ImageStream::readPiece(std::size_t index, std::int64_t from, unsigned char* buffer, std::size_t count) {
    openPiece(index);
    std::size_t done = 0;
    while (done < count) {
        // pread may return fewer bytes than asked, so the loop resumes at from + done.
        const ssize_t n = ::pread(m_open.get(), buffer + done, count - done,
                                  static_cast<off_t>(from + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ImageReadFailure{displayName(m_files[index]) + ": " + errorText(errno)};
        if (n == 0)
            throw ImageReadFailure{displayName(m_files[index]) +
                                   ": changed while being checked: it ends before its " +
                                   byteCountText(m_sizes[index], ",")};
        done += static_cast<std::size_t>(n);
    }
}

} // namespace velkor
