#pragma once

#include "core/thread_priority.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkor::cli {

struct SessionOptions final {
    bool showProgress = false;
    bool replaceExisting = false; // without it an output that appears meanwhile is refused too
    std::optional<PriorityTag> priority;
    const char* inputKind = "parts"; // how the success line names the inputs
    std::int64_t totalSize = 0;      // shown until the worker has measured the inputs itself
};

// Runs one join in the foreground: progress on stderr, Ctrl-C stops it between blocks, an incomplete
// output that this run created or emptied is removed. Returns the exit code.
int runJoinSession(const std::vector<std::string>& inputs, const std::string& output,
                   const SessionOptions& options);

} // namespace velkor::cli
