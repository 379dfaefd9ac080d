/*
 * Tells whether paths lead to the same file and whether a file has changed since it was listed.
 * Identity is the device and inode pair from stat; where that differs, sameFile and
 * inputThatIsOutput also ask oneEntryInAnotherCase, which reads the folder itself. Stamps add size
 * and times to the identity, and stampDifference compares two of them to word the reason for a
 * mismatch.
 */
#include "core/base/file_identity.h"

#include "core/base/path_names.h"
#include "core/base/text_format.h"

#include <dirent.h>

namespace velkor {

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

FileStamp stampOf(const struct stat& st) {
    auto ns = [](const struct timespec& t) {
        // The cast comes first so that the multiplication is done in 64 bits: 2 s and 5 ns become
        // 2,000,000,005.
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return FileStamp{FileIdentity{st.st_dev, st.st_ino}, static_cast<std::int64_t>(st.st_size),
                     ns(st.st_mtim), ns(st.st_ctim), static_cast<std::uint64_t>(st.st_nlink)};
}

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    return stampOf(st);
}

std::string stampDifference(const FileStamp& listed, const FileStamp& now) {
    // Identity goes first, because size and times mean nothing when compared across two different
    // files.
    if (listed.identity != now.identity)
        return "this is no longer the file that was listed (it was replaced, moved or swapped for a link)";
    if (listed.size != now.size)
        return "the file changed after it was listed: " + std::to_string(listed.size) + " bytes then, " +
               std::to_string(now.size) + " now";
    if (listed.modifiedNs != now.modifiedNs || listed.changedNs != now.changedNs)
        return "the file was modified after it was listed";
    return {};
}

namespace {

// Two spellings of one name in one folder, on a filesystem that folds case (FAT, exFAT, a casefolded
// folder), where some FUSE drivers give each spelling an inode number of its own. The folder's listing
// tells: where case counts, both spellings are there as entries of their own.
bool oneEntryInAnotherCase(const std::string& a, const std::string& b) {
    const std::string nameA = fileNameOf(a);
    const std::string nameB = fileNameOf(b);
    // This cheap test on the names alone spares nearly all pairs the disk lookups below.
    if (nameA == nameB || !asciiCaseInsensitiveEqual(nameA, nameB))
        return false;
    const std::string folderA = openableFolder(folderOf(a));
    const std::string folderB = openableFolder(folderOf(b));
    const auto folder = identityOf(folderA);
    // Both names must exist in the same folder; the folders are compared by identity, so they may
    // be spelled differently.
    if (!folder || folder != identityOf(folderB) || !identityOf(a) || !identityOf(b))
        return false;
    DIR* dir = ::opendir(folderA.c_str());
    if (dir == nullptr)
        return false;
    bool listedA = false;
    bool listedB = false;
    while (const dirent* entry = ::readdir(dir)) {
        listedA = listedA || nameA == entry->d_name;
        listedB = listedB || nameB == entry->d_name;
    }
    ::closedir(dir);
    return !(listedA && listedB);
}

} // namespace

bool sameFile(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    const std::string pathA(a);
    const std::string pathB(b);
    const auto identity = identityOf(pathA);
    // The first test for a value matters: two failed lookups are both empty and would compare
    // equal, making two missing files one.
    return (identity && identity == identityOf(pathB)) || oneEntryInAnotherCase(pathA, pathB);
}

std::int64_t listedSize(const std::optional<FileStamp>& stamp) {
    return stamp ? stamp->size : -1;
}

std::int64_t listedTotal(const std::vector<std::optional<FileStamp>>& stamps) {
    std::int64_t total = 0;
    for (const auto& stamp : stamps)
        total += listedSize(stamp);
    return total;
}

std::optional<std::size_t> inputThatIsOutput(const std::vector<std::string>& inputs,
                                             const std::string& outputPath) {
    const auto output = identityOf(outputPath);
    if (!output)
        return std::nullopt;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The output is known to exist here, so an input that cannot be looked up never equals it.
        if (identityOf(inputs[i]) == output || oneEntryInAnotherCase(inputs[i], outputPath))
            return i;
    }
    return std::nullopt;
}

} // namespace velkor
