/*
 * Wraps POSIX file calls so that failures come back as errno values or a result code. Descriptor
 * owns the open file and closes it on every return path. readPieces is the read loop, and
 * readWholeFile runs it under a size limit after checking what was opened; fileCreationMask in
 * turn uses readWholeFile to parse a line of /proc/self/status.
 */
#include "core/base/posix_file.h"

#include "core/base/path_names.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velkor {

std::string errorText(int error) {
    return std::generic_category().message(error);
}

int syncFolderOf(const std::string& path) {
    Descriptor fd(::open(openableFolder(folderOf(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that may be written but not read cannot be opened to flush: the name may be lost all the same.
    if (!fd.isOpen())
        return errno;
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    return fd.close();
}

int Descriptor::close() {
    if (m_fd < 0)
        return 0;
    // Linux frees the descriptor even when close fails, so it is never retried.
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0 ? 0 : errno;
}

int readPieces(int fd, std::size_t bufferSize,
               const std::function<bool(const char* data, std::size_t size)>& take) {
    std::vector<char> buffer(bufferSize);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A signal can interrupt a read before any data arrives; that is no failure, so the read
        // is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0 || !take(buffer.data(), static_cast<std::size_t>(got)))
            return 0;
    }
}

WholeFile readWholeFile(const std::string& path, std::size_t limit) {
    WholeFile file;
    // Each failure goes through here, so that a partly read content is never handed out with an
    // error result.
    const auto failed = [&file](WholeFile::Result result, int error = 0) {
        file.result = result;
        file.error = error;
        file.content.clear();
        return std::move(file);
    };
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen())
        return failed(errno == ENOENT ? WholeFile::Result::Missing : WholeFile::Result::Failed, errno);
    // Asking the descriptor, not the path, makes the checks apply to the very file that is read,
    // even if the name is replaced meanwhile.
    if (::fstat(fd.get(), &file.info) != 0)
        return failed(WholeFile::Result::Failed, errno);
    if (!S_ISREG(file.info.st_mode))
        return failed(WholeFile::Result::NotRegular);
    if (static_cast<std::uint64_t>(file.info.st_size) > limit)
        return failed(WholeFile::Result::TooLarge);
    // The size is only a hint (the file may change while read), but spares the copies of a growing string.
    file.content.reserve(static_cast<std::size_t>(file.info.st_size));
    bool tooLarge = false;
    const int error = readPieces(fd.get(), 65536, [&](const char* data, std::size_t size) {
        // The content never exceeds the limit, so the subtraction cannot wrap. With a limit of 100
        // and 90 bytes held, a piece of 10 is taken and one of 11 refused.
        tooLarge = size > limit - file.content.size();
        if (!tooLarge)
            file.content.append(data, size);
        return !tooLarge;
    });
    if (error != 0)
        return failed(WholeFile::Result::Failed, error);
    // readPieces also returns 0 when stopped early, so only this flag tells an oversized file from
    // a complete one.
    if (tooLarge)
        return failed(WholeFile::Result::TooLarge);
    if (const int closeError = fd.close())
        return failed(WholeFile::Result::Failed, closeError);
    file.result = WholeFile::Result::Ok;
    return file;
}

std::optional<mode_t> fileCreationMask() {
    const WholeFile status = readWholeFile("/proc/self/status", 1 << 16);
    // The newline ties the key to the start of a line, so the same text inside another line cannot
    // match.
    const std::string key = "\nUmask:";
    const std::size_t at = status.ok() ? status.content.find(key) : std::string::npos;
    if (at == std::string::npos)
        return std::nullopt;
    const char* digits = status.content.c_str() + at + key.size();
    char* end = nullptr;
    // strtoul skips the blank after the key and reads octal: "0022" gives 18. When it finds no
    // digits, end stays at digits.
    const unsigned long mask = std::strtoul(digits, &end, 8);
    if (end == digits || mask > 0777)
        return std::nullopt;
    return static_cast<mode_t>(mask);
}

} // namespace velkor
