#pragma once

#include "core/base/file_identity.h"
#include "core/base/text_format.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// The ordered files of a join and their total size, each file measured when it was added. The
// window keeps its displayed list in step with these operations.

inline constexpr const char* InitialTotalText = "Taille totale : 0 octets";

// Whether two paths name the same entry; the window passes the locale's case-insensitive comparison.
using PathsEqual = std::function<bool(std::string_view, std::string_view)>;

// The first entry equal to path, in list order.
std::optional<std::size_t> findDuplicate(const std::vector<std::string>& files, std::string_view path,
                                         const PathsEqual& equal = asciiCaseInsensitiveEqual);

// Each file as it was measured when added (none: missing, or a folder), kept in step with the files.
using InputStamps = std::vector<std::optional<FileStamp>>;

// Appends path, measured now, and adds its size.
void appendInput(std::vector<std::string>& files, InputStamps& stamps, std::int64_t& totalSize,
                 std::string path);

// Removes an entry, subtracting the size it was added with, so the total never drifts from the list.
// False when index is out of range.
bool removeInput(std::vector<std::string>& files, InputStamps& stamps, std::int64_t& totalSize,
                 std::size_t index);

// Moves an entry and its measurement together: takes the entry at from out and puts it back so that it ends
// at index to, the entries between shifting by one place, as a drag in the list does. False, and nothing
// moved, when either index is out of range.
bool moveInputTo(std::vector<std::string>& files, InputStamps& stamps, std::size_t from, std::size_t to);

// The index an entry moves to one place up or down; itself at the ends.
std::size_t raisedIndex(std::size_t index, std::size_t count);
std::size_t loweredIndex(std::size_t index, std::size_t count);

// "Total Size : " + the total in the "### ### ### ###" picture + " bytes".
std::string manualTotalText(std::int64_t totalSize);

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
};

// The first member of a numbered set in the list that stands after a member of its own set with a higher
// number; nothing when the members of every set are in number order.
std::optional<PartsOutOfOrder> partsOutOfOrder(const std::vector<std::string>& files);

// "The parts of \"disc\" are not in number order: \"disc (12).gi\" comes after \"disc (110).gi\".\r\n
// Joined in this order, they give a scrambled image.\r\nContinue anyway ?"
std::string partsOutOfOrderQuestion(const std::vector<std::string>& files, const PartsOutOfOrder& found);

// "This file is already in the list :\r\n<existing>\r\nDo you still wish to add it ?"
std::string duplicateQuestion(std::string_view existingEntry);

} // namespace velkor
