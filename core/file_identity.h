#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velkor {

// Device and inode of an existing file, following links; none when it cannot be looked up.
struct FileIdentity final {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::string& path);

// Index of the first input that is the same file as `outputPath` (also through a link or another
// spelling of the path); none when the output does not exist or is none of them.
std::optional<std::size_t> inputThatIsOutput(const std::vector<std::string>& inputs,
                                             const std::string& outputPath);

} // namespace velkor
