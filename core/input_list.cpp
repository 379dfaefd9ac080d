#include "core/input_list.h"

#include "core/text_format.h"

#include <algorithm>

namespace velkor {

std::optional<std::size_t> findDuplicate(const std::vector<std::string>& files, std::string_view path,
                                         const PathsEqual& equal) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (equal(files[i], path))
            return i;
    }
    return std::nullopt;
}

std::int64_t listedSize(const std::optional<FileStamp>& stamp) {
    return stamp ? stamp->size : -1;
}

void appendInput(std::vector<std::string>& files, InputStamps& stamps, std::int64_t& totalSize,
                 std::string path) {
    stamps.push_back(stampOf(path));
    totalSize += listedSize(stamps.back());
    files.push_back(std::move(path));
}

bool removeInput(std::vector<std::string>& files, InputStamps& stamps, std::int64_t& totalSize,
                 std::size_t index) {
    if (index >= files.size() || index >= stamps.size())
        return false;
    totalSize -= listedSize(stamps[index]);
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
    stamps.erase(stamps.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool moveInputTo(std::vector<std::string>& files, InputStamps& stamps, std::size_t from, std::size_t to) {
    if (from >= files.size() || to >= files.size() || files.size() != stamps.size())
        return false;
    const auto moveOne = [from, to](auto& entries) {
        const auto at = [&entries](std::size_t index) {
            return entries.begin() + static_cast<std::ptrdiff_t>(index);
        };
        if (from < to)
            std::rotate(at(from), at(from + 1), at(to + 1));
        else
            std::rotate(at(to), at(from), at(from + 1));
    };
    moveOne(files);
    moveOne(stamps);
    return true;
}

std::size_t raisedIndex(std::size_t index, std::size_t count) {
    return index > 0 && index < count ? index - 1 : index;
}

std::size_t loweredIndex(std::size_t index, std::size_t count) {
    return index + 1 < count ? index + 1 : index;
}

std::string manualTotalText(std::int64_t totalSize) {
    return "Total Size : " + fixedGroupsText(totalSize) + " bytes";
}

std::string duplicateQuestion(std::string_view existingEntry) {
    return "This file is already in the list :\r\n" + std::string(existingEntry) +
           "\r\nDo you still wish to add it ?";
}

} // namespace velkor
