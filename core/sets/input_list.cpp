#include "core/sets/input_list.h"

#include "core/base/path_names.h"
#include "core/sets/gi_parts.h"
#include "core/sets/split_sets.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace velkor {

std::optional<std::size_t> findDuplicate(const std::vector<std::string>& files, std::string_view path,
                                         const PathsEqual& equal) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (equal(files[i], path))
            return i;
    }
    return std::nullopt;
}

InputList::InputList(std::vector<std::string> files, InputStamps stamps)
    : m_files(std::move(files)), m_stamps(std::move(stamps)) {
    if (m_files.size() != m_stamps.size())
        throw std::invalid_argument("Each file to join needs its measurement.");
    m_totalSize = listedTotal(m_stamps);
}

void InputList::append(std::string path) {
    m_stamps.push_back(stampOf(path));
    m_totalSize += listedSize(m_stamps.back());
    m_files.push_back(std::move(path));
}

bool InputList::remove(std::size_t index) {
    if (index >= m_files.size())
        return false;
    m_totalSize -= listedSize(m_stamps[index]);
    m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(index));
    m_stamps.erase(m_stamps.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool InputList::moveTo(std::size_t from, std::size_t to) {
    if (from >= m_files.size() || to >= m_files.size())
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
    moveOne(m_files);
    moveOne(m_stamps);
    return true;
}

void InputList::clear() {
    m_files.clear();
    m_stamps.clear();
    m_totalSize = 0;
}

std::size_t raisedIndex(std::size_t index, std::size_t count) {
    return index > 0 && index < count ? index - 1 : index;
}

std::size_t loweredIndex(std::size_t index, std::size_t count) {
    return index + 1 < count ? index + 1 : index;
}

namespace {

// Where a file stands in a numbered set among the files of a list: the set (its folder and name, which
// the question names) and the file's place in the set's numbering.
struct NumberedMember final {
    std::string set;
    std::string setName;
    std::uint64_t position = 0;
};

// The numbered members among the files: data parts of Global Image sets, and members of split sets of any
// common scheme. A split member's place depends on its set's other members (split widens its names), so
// the members found together are numbered together; a name that several schemes could read goes with the
// scheme that gathers the most of the files.
std::vector<std::optional<NumberedMember>> numberedMembers(const std::vector<std::string>& files) {
    std::vector<std::optional<NumberedMember>> members(files.size());
    std::map<std::string, std::vector<std::size_t>> groups;
    std::vector<std::vector<std::pair<std::string, SchemeMember>>> candidates(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const auto part = partNameOf(files[i])) {
            members[i] = NumberedMember{"gi:" + part->set, baseNameOf(part->set + ".gi"), part->number};
            continue;
        }
        for (SchemeMember& m : schemeMembersOf(fileNameOf(files[i]))) {
            // As findSplitSet groups them: numbers of every width together, letters by their width.
            std::string key = folderOf(files[i]) + '\0' + std::to_string(static_cast<int>(m.scheme)) + '\0' +
                              m.stem + '\0' + (m.suffix[0] <= '9' ? "0" : "a") +
                              std::to_string(setWidthOf(m.suffix));
            groups[key].push_back(i);
            candidates[i].emplace_back(std::move(key), std::move(m));
        }
    }
    std::map<std::string, std::vector<std::pair<std::size_t, std::string>>> chosen;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto best =
            std::max_element(candidates[i].begin(), candidates[i].end(), [&](const auto& a, const auto& b) {
                return groups[a.first].size() < groups[b.first].size();
            });
        if (best != candidates[i].end() && groups[best->first].size() > 1)
            chosen[best->first].emplace_back(i, best->second.suffix);
    }
    for (const auto& [key, group] : chosen) {
        // A file added twice is numbered once: the same name is the same place.
        std::vector<std::string> suffixes;
        for (const auto& entry : group)
            suffixes.push_back(entry.second);
        std::sort(suffixes.begin(), suffixes.end());
        suffixes.erase(std::unique(suffixes.begin(), suffixes.end()), suffixes.end());
        const auto positions = suffixPositions(suffixes);
        if (!positions || suffixes.size() < 2)
            continue;
        for (const auto& [index, suffix] : group) {
            const auto at = std::lower_bound(suffixes.begin(), suffixes.end(), suffix) - suffixes.begin();
            const SchemeMember& m =
                std::find_if(candidates[index].begin(), candidates[index].end(), [&](const auto& c) {
                    return c.first == key;
                })->second;
            members[index] = NumberedMember{key, m.stem, (*positions)[static_cast<std::size_t>(at)]};
        }
    }
    return members;
}

} // namespace

std::vector<std::string> addingOrder(std::vector<std::string> paths) {
    // Each set's places among the paths, and its members sorted by number, then dealt back into those places.
    const auto members = numberedMembers(paths);
    std::map<std::string, std::vector<std::size_t>> places;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (members[i])
            places[members[i]->set].push_back(i);
    }
    std::vector<std::string> ordered = paths;
    for (const auto& [set, at] : places) {
        std::vector<std::size_t> byNumber = at;
        std::stable_sort(byNumber.begin(), byNumber.end(), [&members](std::size_t a, std::size_t b) {
            return members[a]->position < members[b]->position;
        });
        for (std::size_t k = 0; k < at.size(); ++k)
            ordered[at[k]] = std::move(paths[byNumber[k]]);
    }
    return ordered;
}

std::optional<PartsOutOfOrder> partsOutOfOrder(const std::vector<std::string>& files) {
    // For each set, the place of its highest-numbered member seen so far and that member's index.
    const auto members = numberedMembers(files);
    std::map<std::string, std::pair<std::uint64_t, std::size_t>> highest;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!members[i])
            continue;
        const auto seen = highest.find(members[i]->set);
        if (seen == highest.end()) {
            highest.emplace(members[i]->set, std::make_pair(members[i]->position, i));
        } else if (members[i]->position < seen->second.first) {
            return PartsOutOfOrder{seen->second.second, i, members[i]->setName};
        } else {
            seen->second = {members[i]->position, i};
        }
    }
    return std::nullopt;
}

} // namespace velkor
