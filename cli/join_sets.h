#pragma once

#include "cli/join_command.h"

#include <string>
#include <vector>

namespace velkor::cli {

// Joins each set named in turn (or the files of `request` when none is), going on after one that fails; an
// interruption stops them all. Returns the exit code.
int joinSets(JoinRequest& request, const std::vector<std::string>& sets);

} // namespace velkor::cli
