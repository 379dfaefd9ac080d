#include "Main/Wording.h"

#include "core/base/path_names.h"
#include "core/base/text_format.h"

namespace velkor {

std::string partCountText(std::size_t partCount) {
    return partCount > 0 ? "Part Found : " + std::to_string(partCount) : "Part found : 0";
}

std::string validityText(std::size_t partCount) {
    return partCount > 0 ? "Valid File : YES" : "Valid File : NO";
}

std::string totalSizeText(std::int64_t totalSize, std::string_view localeGroupSeparator) {
    return "Total Size : " + groupThousands(totalSize, separatorFromSetting(localeGroupSeparator, ",")) +
           " bytes.";
}

std::string manualTotalText(std::int64_t totalSize) {
    return "Total Size : " + fixedGroupsText(totalSize) + " bytes";
}

std::string partsOutOfOrderQuestion(const std::vector<std::string>& files, const PartsOutOfOrder& found) {
    return "The parts of \"" + found.setName + "\" are not in number order: \"" +
           fileNameOf(files[found.later]) + "\" comes after \"" + fileNameOf(files[found.earlier]) +
           "\".\r\nJoined in this order, they give a scrambled image.\r\nContinue anyway ?";
}

std::string duplicateQuestion(std::string_view existingEntry) {
    return "This file is already in the list :\r\n" + std::string(existingEntry) +
           "\r\nDo you still wish to add it ?";
}

} // namespace velkor
