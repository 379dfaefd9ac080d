#pragma once

#include "core/base/posix_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkor {

// The most bytes one image check reads, whatever the image declares. Each structure's reader has a cap
// of its own (see image_check.cpp) and their sum stays below this; the stream refuses to go further.
inline constexpr std::int64_t MaxCheckReadBytes = 256 * 1024;

// What a check cost: bytes read and files opened. It holds one descriptor at a time, as the stream below
// keeps only one; the test under a limit of one descriptor is what holds it to that.
struct ImageReadStats final {
    std::int64_t bytesRead = 0;
    std::size_t filesOpened = 0;
};

// Why the check cannot go on: a file that cannot be measured or read, named with the system's reason.
struct ImageReadFailure final {
    std::string reason;
};

// The files of an image read as one stream. Every file is measured first with stat, which holds no
// descriptor; a read opens only the file it needs and keeps that one open for the next read, so a set
// of any number of parts costs one descriptor at a time. Failures are thrown as ImageReadFailure.
class ImageStream final {
public:
    explicit ImageStream(const std::vector<std::string>& files);

    // The sum of the files' sizes.
    std::int64_t size() const { return m_size; }

    // `count` bytes from `offset`, or nothing when the data ends first.
    std::optional<std::vector<unsigned char>> read(std::int64_t offset, std::size_t count);

    const ImageReadStats& stats() const { return m_stats; }

private:
    void readPiece(std::size_t index, std::int64_t from, unsigned char* buffer, std::size_t count);
    void openPiece(std::size_t index);

    const std::vector<std::string>& m_files;
    std::vector<std::int64_t> m_starts; // where each file begins in the stream
    std::vector<std::int64_t> m_sizes;
    std::int64_t m_size = 0;
    Descriptor m_open;
    std::size_t m_openIndex = 0;
    ImageReadStats m_stats;
};

} // namespace velkor
