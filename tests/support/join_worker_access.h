#pragma once

#include "core/join/join_worker.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkor::testing {

// What tests ask of a join worker beyond what the front ends use.
struct JoinWorkerAccess final {
    // Holds the copy once it has copied `bytes` bytes, for a join still running at a known point however
    // fast the machine: it waits between blocks as a pause makes it, the blocks cut so that it stops at that
    // very byte. Holds every later join of this worker too, until moved or released (nothing). A stop, a
    // pause and a priority work as ever while it holds.
    static void holdAt(JoinWorker& worker, std::optional<std::int64_t> bytes) { worker.holdAt(bytes); }
    // True while the copy waits at the hold.
    static bool isHeld(const JoinWorker& worker) { return worker.isHeld(); }
    // The thread that hashes a verified join's bytes; 0 when none runs.
    static pid_t hashingThreadId(const JoinWorker& worker) { return worker.hashingThreadId(); }
    // A stop was asked and the join has not yet closed its files.
    static bool stopAsked(const JoinWorker& worker) { return worker.stopAsked(); }
};

// Starts a join of `inputs` into `outputPath` with nothing else asked.
inline bool startJoin(JoinWorker& worker, std::vector<std::string> inputs, std::string outputPath,
                      ExistingOutput existing = ExistingOutput::Replace) {
    JoinJob job;
    job.inputs = std::move(inputs);
    job.outputPath = std::move(outputPath);
    job.existing = existing;
    return worker.start(std::move(job));
}

} // namespace velkor::testing
