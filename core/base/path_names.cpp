/*
 * Splits path text at its last slash into folder and name, and names at their last dot, without
 * touching the disk.
 */
#include "core/base/path_names.h"

namespace velkor {

std::string fileNameOf(std::string_view path) {
    const auto slash = path.rfind('/');
    // For "dir/" the substring starts at the very end, which is allowed and gives an empty name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string openableFolder(std::string_view folder) {
    return folder.empty() ? std::string(".") : std::string(folder);
}

std::string baseNameOf(std::string_view path) {
    std::string name = fileNameOf(path);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

} // namespace velkor
