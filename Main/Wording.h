#pragma once

#include "core/plan/join_ending.h"
#include "core/plan/join_plan.h"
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

// The same for the set the plan found: a Global Image set's parts as above, a split set's members
// ("Members Found : 5"), and "Valid File : INCOMPLETE" for a set the image or its numbering shows short.
std::string setCountText(const JoinPlan& plan);
std::string setValidityText(const JoinPlan& plan);

// The warning at the choice of the set, plain words first, then the image's own account; empty when the
// set joins unasked.
std::string setWarning(const JoinPlan& plan, std::string_view groupSeparator);
// What the plan left out of the set, said once it is chosen; empty when nothing.
std::string leftOutText(const JoinPlan& plan);

// Why the plan refuses the start, as the failure box names it: the file and the reason.
FileFailure startRefusalOf(const JoinPlan& plan);

// The lines of "Operation finished !!" after it: what the finished image says of itself, what was
// verified and what each checksum file came to.
std::string endingLines(const JoinEnding& ending, const std::vector<std::string>& verified,
                        const std::vector<std::string>& notices, const PlannedVerification& verification,
                        const std::vector<std::optional<DigestKind>>& matched,
                        std::string_view groupSeparator);

// The one box of a join that failed verification: what failed (`file` the input whose value differed, or
// the output for the whole image's), what it likely means, and, when `partFile` is left, the offer to
// delete it.
std::string failedVerificationText(const JoinPlan& plan, const std::string& file, const std::string& reason,
                                   const std::string& partFile);

// "Total Size : " + the total in the "### ### ### ###" picture + " bytes".
std::string manualTotalText(std::int64_t totalSize);

// "The parts of \"disc\" are not in number order: \"disc (12).gi\" comes after \"disc (110).gi\".\r\n
// Joined in this order, they give a scrambled image.\r\nContinue anyway ?"
std::string partsOutOfOrderQuestion(const std::vector<std::string>& files, const PartsOutOfOrder& found);

// "This file is already in the list :\r\n<existing>\r\nDo you still wish to add it ?"
std::string duplicateQuestion(std::string_view existingEntry);

} // namespace velkor
