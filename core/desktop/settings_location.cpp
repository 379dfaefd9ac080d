/*
 * Picks the settings file's path from the given folders, and separately creates the directories
 * that lead to a chosen path. Choosing only looks at the file system and changes nothing, so a
 * path in the configuration folder needs the second call before the file can be written. The
 * answer depends on what exists and is writable at that moment.
 */
#include "core/desktop/settings_location.h"

#include "core/desktop/settings.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

bool isAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

bool isWritableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

bool isWritableFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

std::string normalFolder(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    // The size test keeps the root as "/"; "/opt/x/../bin/" becomes "/opt/bin".
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

// By identity where both exist, so that /bin and /usr/bin on a merged /usr count as one.
bool isSameFolder(const std::string& a, const std::string& b) {
    // An empty folder matches nothing, so an empty installBinFolder rules out no program folder.
    if (a.empty() || b.empty())
        return false;
    struct stat sa {};
    struct stat sb {};
    // When either folder cannot be looked up, the normalised spellings decide instead.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return normalFolder(a) == normalFolder(b);
}

std::string withFileName(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + SettingsFileName;
}

} // namespace

SettingsLocation locateSettings(const SettingsPlaces& places) {
    const std::string beside = withFileName(places.programFolder);
    if (isWritableFile(beside) || (isWritableFolder(places.programFolder) &&
                                   !isSameFolder(places.programFolder, places.installBinFolder)))
        return {beside, true};
    std::string configFolder;
    if (isAbsolute(places.xdgConfigHome))
        configFolder = places.xdgConfigHome;
    else if (isAbsolute(places.home))
        configFolder = normalFolder(places.home) + "/.config";
    else
        return {beside, true}; // nowhere else to go; writing will say it failed
    // A home of "/home/u/" gives "/home/u/.config/velkor/" plus the file name.
    return {withFileName(normalFolder(configFolder) + "/velkor"), false};
}

bool makeSettingsFolder(const std::string& iniPath) {
    const std::filesystem::path folder = std::filesystem::path(iniPath).parent_path();
    std::filesystem::path made;
    for (const std::filesystem::path& step : folder) {
        made /= step;
        // The walk goes from the outermost folder inwards, so it meets existing ones first; EEXIST
        // passes over them and their mode stays as it was.
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also comes from a plain file of that name, so the result is confirmed to be a folder.
    // A bare file name has an empty parent: nothing is made and this gives false.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace velkor
