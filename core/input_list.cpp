/*
 * Keeps a list of input paths, their stamps and a running byte total in step, and words the
 * messages about them. stamps[i] describes files[i], so adding, removing and moving change both
 * lists alike. Paths that partNameOf recognises carry a set and a number: addingOrder sorts such
 * parts within a batch, while partsOutOfOrder checks a whole list and gives
 * partsOutOfOrderQuestion the two indices to name.
 */
#include "core/input_list.h"

#include "core/gi_parts.h"
#include "core/path_names.h"
#include "core/text_format.h"

#include <algorithm>
#include <map>

namespace velkor {

std::optional<std::size_t> findDuplicate(const std::vector<std::string>& files, std::string_view path,
                                         const PathsEqual& equal) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (equal(files[i], path))
            return i;
    }
    return std::nullopt;
}

// The same -1 enters the total on adding and leaves it on removal: 100 bytes and a missing file
// make 99, and removing that entry makes 100 again.
std::int64_t listedSize(const std::optional<FileStamp>& stamp) {
    return stamp ? stamp->size : -1;
}

void appendInput(std::vector<std::string>& files, InputStamps& stamps, std::int64_t& totalSize,
                 std::string path) {
    stamps.push_back(stampOf(path));
    totalSize += listedSize(stamps.back());
    // Last, because the move empties path, which stampOf still needs.
    files.push_back(std::move(path));
}

bool removeInput(std::vector<std::string>& files, InputStamps& stamps, std::int64_t& totalSize,
                 std::size_t index) {
    if (index >= files.size() || index >= stamps.size())
        return false;
    // Takes back the size recorded on adding, so a file that changed since cannot skew the total.
    // It must precede the erase, after which index means the next entry.
    totalSize -= listedSize(stamps[index]);
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
    stamps.erase(stamps.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool moveInputTo(std::vector<std::string>& files, InputStamps& stamps, std::size_t from, std::size_t to) {
    if (from >= files.size() || to >= files.size() || files.size() != stamps.size())
        return false;
    // Shifts the entries in between by one, keeping their order: in A B C D, from 1 to 3 gives A C
    // D B, and from 3 to 1 gives A D B C.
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
    // Adding to index instead of taking 1 from count keeps a count of 0 from wrapping round.
    return index + 1 < count ? index + 1 : index;
}

std::string manualTotalText(std::int64_t totalSize) {
    return "Total Size : " + fixedGroupsText(totalSize) + " bytes";
}

std::vector<std::string> addingOrder(std::vector<std::string> paths) {
    // Each set's places among the paths, and its parts sorted by number, then dealt back into those places.
    std::map<std::string, std::vector<std::size_t>> places;
    std::vector<std::optional<PartName>> names;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        names.push_back(partNameOf(paths[i]));
        if (names.back())
            places[names.back()->set].push_back(i);
    }
    std::vector<std::string> ordered = paths;
    for (const auto& [set, at] : places) {
        std::vector<std::size_t> byNumber = at;
        // Stable, so parts with equal numbers keep the order they were given in.
        std::stable_sort(byNumber.begin(), byNumber.end(), [&names](std::size_t a, std::size_t b) {
            return names[a]->number < names[b]->number;
        });
        // Parts 3 and 1 of a set at places 0 and 2 give byNumber 2, 0: part 1 lands at 0, part 3
        // at 2, and a path of no set at 1 stays.
        for (std::size_t k = 0; k < at.size(); ++k)
            ordered[at[k]] = std::move(paths[byNumber[k]]);
    }
    return ordered;
}

std::optional<PartsOutOfOrder> partsOutOfOrder(const std::vector<std::string>& files) {
    // For each set, the index of its highest-numbered part seen so far.
    std::map<std::string, std::pair<std::uint64_t, std::size_t>> highest;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto name = partNameOf(files[i]);
        if (!name)
            continue;
        const auto seen = highest.find(name->set);
        if (seen == highest.end()) {
            highest.emplace(name->set, std::make_pair(name->number, i));
        } else if (name->number < seen->second.first) {
            // Parts numbered 1, 3, 2 at indices 0, 1, 2 return 1 and 2. Equal numbers and gaps
            // pass.
            return PartsOutOfOrder{seen->second.second, i};
        } else {
            seen->second = {name->number, i};
        }
    }
    return std::nullopt;
}

// found must come from this same list, since the path at found.later is taken to have a part name.
std::string partsOutOfOrderQuestion(const std::vector<std::string>& files, const PartsOutOfOrder& found) {
    return "The parts of \"" + FileBaseName(partNameOf(files[found.later])->set + ".gi") +
           "\" are not in number order: \"" + fileNameOf(files[found.later]) + "\" comes after \"" +
           fileNameOf(files[found.earlier]) +
           "\".\r\nJoined in this order, they give a scrambled image.\r\nContinue anyway ?";
}

std::string duplicateQuestion(std::string_view existingEntry) {
    return "This file is already in the list :\r\n" + std::string(existingEntry) +
           "\r\nDo you still wish to add it ?";
}

} // namespace velkor
