#pragma once

#include "core/text_format.h"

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

// Appends path and adds its size now (-1 for a missing file, which the join will then refuse).
void appendInput(std::vector<std::string>& files, std::int64_t& totalSize, std::string path);

// Removes an entry, subtracting its size measured now. False when index is out of range.
bool removeInput(std::vector<std::string>& files, std::int64_t& totalSize, std::size_t index);

// The index an entry moves to one place up or down; itself at the ends.
std::size_t raisedIndex(std::size_t index, std::size_t count);
std::size_t loweredIndex(std::size_t index, std::size_t count);

// "Total Size : " + the total in the "### ### ### ###" picture + " bytes".
std::string manualTotalText(std::int64_t totalSize);

// "This file is already in the list :\r\n<existing>\r\nDo you still wish to add it ?"
std::string duplicateQuestion(std::string_view existingEntry);

} // namespace velkor
