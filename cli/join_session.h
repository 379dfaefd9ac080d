#pragma once

#include "core/base/file_identity.h"
#include "core/join/thread_priority.h"
#include "core/verify/digest.h"
#include "core/verify/stream_consumer.h"
#include "core/verify/verification_plan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkor::cli {

struct SessionOptions final {
    bool showProgress = false;
    bool quiet = false;           // nothing on stdout when the join succeeds
    bool replaceExisting = false; // without it an output that appears meanwhile is refused too
    std::optional<PriorityTag> priority;
    const char* inputKind = "parts";  // how the success line names the inputs
    std::int64_t totalSize = 0;       // shown until the worker has measured the inputs itself
    PlannedVerification verification; // checked as the bytes pass, and accounted for once they have
    // Printed once joined, in this order; the digests the verification computes besides are not.
    std::vector<DigestKind> printDigests;
    // More readers of the joined bytes: the check of the files inside the image.
    std::vector<std::function<std::unique_ptr<StreamConsumer>()>> consumers;
};

// Runs one join in the foreground: progress on stderr, Ctrl-C stops it between blocks, and the incomplete
// file of a failed or stopped join is removed. `listed` holds each input as it was measured.
// Returns the exit code.
int runJoinSession(const std::vector<std::string>& inputs,
                   const std::vector<std::optional<FileStamp>>& listed, const std::string& output,
                   const SessionOptions& options);

} // namespace velkor::cli
