#pragma once

#include "core/join/thread_priority.h"
#include "core/plan/join_plan.h"
#include "core/verify/digest.h"

#include <optional>
#include <string>
#include <vector>

namespace velkor::cli {

enum ExitCode : int { Joined = 0, Refused = 1, UsageError = 2, Interrupted = 130 };

struct JoinRequest final {
    std::string mainFile;           // Global Image main file, or empty with explicit files
    std::vector<std::string> files; // explicit inputs, in join order
    std::string output;             // empty: derived from the main file
    bool dryRun = false;
    bool force = false;
    bool ignoreSpace = false;
    bool allowShort = false; // join an image that declares more bytes than its inputs hold
    bool quiet = false;
    std::optional<PriorityTag> priority;
    std::vector<std::string> verifyFiles; // checksum files to verify against, besides those beside the set
    bool innerCheck = true; // the files inside the image against its own list, the entries of an archive
    // The output's digests to print once it is joined, in this order, as md5sum, sha256sum, b2sum … write
    // them.
    std::vector<DigestKind> printDigests;
};

// Checks the inputs and the output, then joins (or lists, for a dry run). Returns the exit code.
int runJoinCommand(const JoinRequest& request);

// What the plan of a join is made from.
JoinPlanRequest planRequestOf(const JoinRequest& request);
// The join of a plan made from `request`, or its dry run. Returns the exit code.
int runPlannedJoin(const JoinPlan& plan, const JoinRequest& request);

// Checks an existing image alone: 0 when it holds every byte its volume declares and matches the checksum
// files beside it, the MD5 implanted in it and (`innerCheck`) the list of its files inside it, 1 otherwise.
int runCheckCommand(const std::string& image, bool innerCheck = true);

// The line after a usage error, as coreutils words it.
inline constexpr const char* UsageHint = "Try 'velkor-join --help' for more information.";

// "velkor-join: " followed by the text, on stderr.
void complain(const std::string& text);

// One line on stdout; a failed write is remembered for withOutputChecked.
void say(const std::string& line);

// The exit code once stdout and stderr are flushed: a join whose report could not be written is not a
// success (1), and says why on stderr when it still can. Other codes are kept.
int withOutputChecked(int exitCode);

} // namespace velkor::cli
