/*
 * Derives the output's path from the names given and measures the room on the volume that will
 * hold it. The naming functions build their results by editing text. freeBytesForOutput climbs
 * from the output's folder to the nearest one that exists, and its -1 for "unknown" is made to
 * read as too little by spaceLooksShort.
 */
#include "core/output_target.h"

#include "core/gi_parts.h"
#include "core/path_names.h"

#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace velkor {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    // A lone "/" is kept, so "///" becomes "/" and not an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The folder one level up, by the text alone; empty at the top ("/" or ".").
std::string parentFolder(const std::string& folder) {
    // Repeated calls take "a/b" to "a", then ".", then empty, which ends the climb in
    // freeBytesForOutput.
    if (folder == "/" || folder == ".")
        return {};
    const auto slash = folder.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return withoutTrailingSlashes(folder.substr(0, slash));
}

} // namespace

std::string defaultOutputPath(std::string_view mainPath) {
    return folderOf(mainPath) + FileBaseName(mainPath) + ".iso";
}

bool namesAFolder(std::string_view output) {
    const std::string name = fileNameOf(output);
    // An empty path has an empty name as well, but it names no folder.
    return !output.empty() && (name.empty() || name == "." || name == "..");
}

std::string outputInFolder(std::string_view folder, std::string_view firstInput) {
    std::string path(folder);
    if (!path.ends_with('/'))
        path += '/';
    return path + FileBaseName(firstInput) + ".iso";
}

std::string withIsoExtension(std::string_view chosen) {
    const std::string name = fileNameOf(chosen);
    // A leading dot counts too: ".disc" stays as it is, while "disc" becomes "disc.iso".
    if (name.empty() || name.find('.') != std::string::npos)
        return std::string(chosen);
    return std::string(chosen) + ".iso";
}

std::int64_t freeBytesForOutput(const std::string& outputPath) {
    std::string folder = withoutTrailingSlashes(openableFolder(folderOf(outputPath)));
    // For "a/b/x.iso" with only "a" in place, "a/b" fails with ENOENT and "a" is measured.
    for (; !folder.empty(); folder = parentFolder(folder)) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) {
            // Only a folder that is not there yet sends us further up; anything else is unmeasurable.
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            return -1;
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        struct statvfs vfs {};
        if (::statvfs(folder.c_str(), &vfs) != 0)
            return -1;
        constexpr auto most = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
        const unsigned long long blocks = vfs.f_bavail;
        const unsigned long long blockSize = vfs.f_frsize;
        // Dividing first avoids an overflow in the product; a volume too large for the type is
        // given as the maximum.
        if (blockSize != 0 && blocks > most / blockSize)
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(blocks * blockSize);
    }
    return -1;
}

bool spaceLooksShort(std::int64_t freeBytes, std::int64_t totalSize) {
    // Exactly enough is not short.
    return freeBytes < totalSize;
}

} // namespace velkor
