#pragma once

#include "cli/join_command.h"
#include "core/plan/join_plan.h"

namespace velkor::cli {

// Says what the join of `plan` would do, and returns the exit code the join would have: the files with
// their sizes, what would be verified, what the image is, then "would join …" or "would refuse: …" after the
// refusal itself in the join's own words. The join's warnings are said by the caller, as for the join.
// Quiet, only the refusal is said: the exit status is the answer.
int runDryRun(const JoinPlan& plan, const JoinRequest& request);

} // namespace velkor::cli
