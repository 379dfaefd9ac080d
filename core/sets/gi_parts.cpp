/*
 * Writes and reads the names of a Global Image set's data parts and finds those parts on disk.
 * FindGiParts counts up from 1 until a name yields no stamp; partBeyondGap takes the count reached
 * and looks for a higher part, by listing the folder or, failing that, by probing names.
 * partFileName and partNameOf hold the same name format, so they must change together.
 */
#include "core/sets/gi_parts.h"

#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace velkor {

std::int64_t ProbeFileSize(const std::string& path) {
    struct stat st {};
    // Any stat failure gives -1, a folder that may not be searched as much as a missing file.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::string partFileName(std::string_view mainPath, std::uint64_t number) {
    // The "1" after the parenthesis is fixed text: part 10 is "(110)", never "(10)".
    return folderOf(mainPath) + baseNameOf(mainPath) + " (1" + std::to_string(number) + ").gi";
}

std::optional<PartName> partNameOf(std::string_view path) {
    const std::string name = fileNameOf(path);
    constexpr std::string_view suffix = ").gi";
    if (!std::string_view(name).ends_with(suffix))
        return std::nullopt;
    // The last match counts, so a base name may hold one itself: "a (1) (12).gi" is part 2 of "a
    // (1)".
    const auto open = name.rfind(" (1");
    if (open == std::string::npos)
        return std::nullopt;
    const std::string digits = name.substr(open + 3, name.size() - suffix.size() - open - 3);
    // "disc (1).gi" leaves no digits and is no part. The limit of 18 digits keeps std::stoull from
    // overflowing and throwing.
    if (digits.empty() || digits.size() > 18 || digits.front() == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return PartName{folderOf(path) + name.substr(0, open), std::stoull(digits)};
}

std::optional<std::string> mainFileOfPart(std::string_view partPath) {
    const auto part = partNameOf(partPath);
    // A name that is nothing but the number has no main file to name.
    if (!part || fileNameOf(part->set).empty())
        return std::nullopt;
    return part->set + ".gi";
}

PartSet FindGiParts(std::string_view mainPath) {
    PartSet set;
    for (std::uint64_t number = 1;; ++number) {
        std::string name = partFileName(mainPath, number);
        auto stamp = stampOf(name);
        if (!stamp)
            break;
        // The size is read before the stamp is moved away below.
        set.totalSize += listedSize(stamp);
        set.files.push_back(std::move(name));
        set.stamps.push_back(std::move(stamp));
    }
    return set;
}

namespace {

// The lowest part number above partCount + 1 among the names in an open folder.
std::optional<std::uint64_t> lowestListedBeyond(DIR* dir, std::string_view mainPath, std::size_t partCount) {
    const std::string folder = folderOf(mainPath);
    const std::string base = baseNameOf(mainPath);
    std::optional<std::uint64_t> lowest;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        const auto part = partNameOf(name);
        if (!part || part->set != base)
            continue;
        const std::uint64_t number = part->number;
        // With 3 parts found, 4 is the gap and 5 the lowest that counts. The file is probed last,
        // only for a number that would lower the result.
        if (number > partCount + 1 && (!lowest || number < *lowest) &&
            ProbeFileSize(folder + std::string(name)) >= 0)
            lowest = number;
    }
    return lowest;
}

} // namespace

GapSearch partBeyondGap(std::string_view mainPath, std::size_t partCount) {
    const std::string folder = folderOf(mainPath);
    GapSearch search;
    if (DIR* dir = ::opendir(openableFolder(folder).c_str())) {
        const auto lowest = lowestListedBeyond(dir, mainPath, partCount);
        ::closedir(dir);
        if (lowest)
            search.beyond = partFileName(mainPath, *lowest);
        return search;
    }
    // A folder with search but no read right still answers for a name: probe a bounded run of them.
    search.whyNotListed = errorText(errno);
    // With 3 parts found this is 68, so the loop tries 5 to 68, which is 64 names.
    search.probedUpTo = partCount + 1 + GapProbeSpan;
    for (std::uint64_t number = partCount + 2; number <= *search.probedUpTo; ++number) {
        std::string name = partFileName(mainPath, number);
        if (ProbeFileSize(name) >= 0) {
            search.beyond = std::move(name);
            break;
        }
    }
    return search;
}

} // namespace velkor
