#include "core/posix_file.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace velkor {

std::string errorText(int error) {
    return std::generic_category().message(error);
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
