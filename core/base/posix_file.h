#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace velkor {

// The system's text for an errno value. Unlike strerror, safe on any thread.
std::string errorText(int error);

// Flushes the folder that holds `path`, so that a rename or a new name in it survives a power cut. 0, or
// the errno of the failure, also when the folder cannot be opened (written but not read). Filesystems that
// cannot flush a folder say so; that is no failure.
int syncFolderOf(const std::string& path);

// Owns one descriptor. close() hands back the system's verdict, since a failed close can mean lost data.
class Descriptor final {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        close();
        m_fd = fd;
    }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // 0, or the errno of the failed close. The descriptor is gone either way.
    int close();

private:
    int m_fd = -1;
};

// Reads `fd` to its end in calls of at most `bufferSize` bytes, handing each piece to `take`, which
// returns false to stop early. 0 at the end or when stopped, else the errno of the failed read.
int readPieces(int fd, std::size_t bufferSize,
               const std::function<bool(const char* data, std::size_t size)>& take);

// A regular file read whole, or why not. The open never blocks, so a pipe put in the file's place
// cannot hang the reader.
struct WholeFile final {
    enum class Result { Ok, Missing, NotRegular, TooLarge, Failed };
    Result result = Result::Failed;
    int error = 0; // the errno of Missing and Failed
    std::string content;
    struct stat info {};
    bool ok() const { return result == Result::Ok; }
};

// Reads `path` whole; a file larger than `limit` bytes, when measured or while read, is TooLarge.
WholeFile readWholeFile(const std::string& path, std::size_t limit);

// The process's umask, read from /proc/self/status: umask() reads it only by setting it, which would let a
// file that another thread makes meanwhile slip by without it. None where the system does not say.
std::optional<mode_t> fileCreationMask();

} // namespace velkor
