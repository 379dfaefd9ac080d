#pragma once

#include "core/base/file_identity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// Whether two paths name the same entry.
using PathsEqual = std::function<bool(std::string_view, std::string_view)>;

// The first entry equal to path, in list order; by default the first that is the same file.
std::optional<std::size_t> findDuplicate(const std::vector<std::string>& files, std::string_view path,
                                         const PathsEqual& equal = sameFile);

// Each file as it was measured when added (none: missing, or a folder), kept in step with the files.
using InputStamps = std::vector<std::optional<FileStamp>>;

// The ordered files of a join and their total size, each file measured when it was added: the three
// change together, so the total never drifts from the list.
class InputList final {
public:
    InputList() = default;
    // Files measured together, such as the parts of a set as they were found: the total is the sum of the
    // listed sizes. Throws std::invalid_argument when the two differ in length.
    InputList(std::vector<std::string> files, InputStamps stamps);

    // Appends path, measured now, and adds its size.
    void append(std::string path);
    // Removes an entry, subtracting the size it was added with. False when index is out of range.
    bool remove(std::size_t index);
    // Takes the entry at from out and puts it back so that it ends at index to, the entries between
    // shifting by one place, as a drag in the list does. False, and nothing moved, when either index is out
    // of range.
    bool moveTo(std::size_t from, std::size_t to);
    void clear();

    const std::vector<std::string>& files() const { return m_files; }
    const InputStamps& stamps() const { return m_stamps; }
    std::int64_t totalSize() const { return m_totalSize; }
    std::size_t size() const { return m_files.size(); }

private:
    std::vector<std::string> m_files;
    InputStamps m_stamps;
    std::int64_t m_totalSize = 0;
};

// The index an entry moves to one place up or down; itself at the ends.
std::size_t raisedIndex(std::size_t index, std::size_t count);
std::size_t loweredIndex(std::size_t index, std::size_t count);

// Files added together (from the file dialog, or one drop), in the order they enter the list. The data
// parts of each Global Image set among them, and the members of each split set (disc.iso.001, xaa,
// disc.part2.iso, ...), take the places their set holds, in number order, since the dialog and the desktop
// hand them over by name (`disc (110).gi` before `disc (12).gi`, `disc.part10.iso` before
// `disc.part2.iso`); every other file keeps its place.
std::vector<std::string> addingOrder(std::vector<std::string> paths);

// Two members of one numbered set listed out of number order: `later` stands after `earlier` but has a lower
// number. Indexes into the list.
struct PartsOutOfOrder final {
    std::size_t earlier = 0;
    std::size_t later = 0;
    // The set's name as the user knows it: "disc" for `disc (12).gi`, "disc.iso" for `disc.iso.002`.
    std::string setName;
};

// The first member of a numbered set in the list that stands after a member of its own set with a higher
// number; nothing when the members of every set are in number order.
std::optional<PartsOutOfOrder> partsOutOfOrder(const std::vector<std::string>& files);

} // namespace velkor
