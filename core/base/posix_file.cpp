#include "core/base/posix_file.h"

#include "core/base/path_names.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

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

} // namespace velkor
