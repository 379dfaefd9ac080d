#pragma once

#include "temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velkor::testing {

std::uint64_t contentHash(const fs::path& path);

// Every entry below a folder: kind, size, and content (a hash; size, time and inode for huge sparse files).
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshotOf(const fs::path& folder);

struct RunResult final {
    int exitCode = -1; // -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs velkor-join with the arguments, in `cwd` when given, stdout and stderr going to files.
RunResult runJoin(const std::vector<std::string>& args, const fs::path& cwd = {});

// Same, with a pseudo-terminal as stdin, stdout and stderr; `out` gets everything it showed.
RunResult runJoinOnTerminal(const std::vector<std::string>& args);

// Starts velkor-join without waiting; finish with waitJoin.
struct RunningJoin final {
    pid_t pid = -1;
    fs::path outFile;
    fs::path errFile;
};
RunningJoin startJoin(const std::vector<std::string>& args, const fs::path& captureDir,
                      const fs::path& cwd = {});
RunResult waitJoin(const RunningJoin& join);

// Exit codes of a child run by runJoinUnprivileged that never reached velkor-join.
inline constexpr int ChildSkipped = 124;    // skipIf said so
inline constexpr int ChildUnarranged = 125; // it could not become user nobody

// Runs velkor-join as user nobody when the tests run as root (as this user otherwise), for what only an
// ordinary user meets. `skipIf`, run in the child once it is that user, may call the run off.
RunResult runJoinUnprivileged(const std::vector<std::string>& args, const std::function<bool()>& skipIf = {});

} // namespace velkor::testing
