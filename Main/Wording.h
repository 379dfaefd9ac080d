#pragma once

#include "core/sets/input_list.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The window's words for what core decided: counts, totals and the questions of the manual list.
namespace velkor {

inline constexpr const char* InitialTotalText = "Taille totale : 0 octets";

// The three texts shown after a discovery.
std::string partCountText(std::size_t partCount);
std::string validityText(std::size_t partCount);
std::string totalSizeText(std::int64_t totalSize, std::string_view localeGroupSeparator);

// "Total Size : " + the total in the "### ### ### ###" picture + " bytes".
std::string manualTotalText(std::int64_t totalSize);

// "The parts of \"disc\" are not in number order: \"disc (12).gi\" comes after \"disc (110).gi\".\r\n
// Joined in this order, they give a scrambled image.\r\nContinue anyway ?"
std::string partsOutOfOrderQuestion(const std::vector<std::string>& files, const PartsOutOfOrder& found);

// "This file is already in the list :\r\n<existing>\r\nDo you still wish to add it ?"
std::string duplicateQuestion(std::string_view existingEntry);

} // namespace velkor
