#pragma once

#include "core/plan/join_plan.h"

#include <optional>
#include <string>
#include <vector>

namespace velkor::cli {

// Why the plan refuses a join, in the words the join and its dry run both say, with its exit code.
struct JoinRefusalText final {
    std::string text;
    int exitCode = 1;
};

// How the success and refusal lines name the inputs: parts, members or files.
const char* inputKindOf(const JoinPlan& plan);

// The plan's first refusal in words; none when the join may run.
std::optional<JoinRefusalText> refusalTextOf(const JoinPlan& plan, const std::string& mainFile);

// What the join says and goes on: a folder that could only be probed, a split set's member 0, what could
// not be used in the checksum files and the files that verify nothing.
std::vector<std::string> warningsOf(const JoinPlan& plan, const std::string& mainFile);

} // namespace velkor::cli
