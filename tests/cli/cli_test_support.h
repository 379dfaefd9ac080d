#pragma once

#include "snapshot.h"
#include "temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velkor::testing {

struct RunResult final {
    int exitCode = -1; // -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs velkor-join with the arguments, in `cwd` when given, stdout and stderr going to files.
RunResult runJoin(const std::vector<std::string>& args, const fs::path& cwd = {});

// Same, with a pseudo-terminal as stdin, stdout and stderr; `out` gets everything it showed.
RunResult runJoinOnTerminal(const std::vector<std::string>& args);

// A fault for the injector preloaded into velkor-join, "<op>:<path-suffix>[:<bytes>]": one file's reads,
// writes, flush or close fail, or the join stops itself at a known byte (tests/faults/fault_injector.cpp).
// Empty: none.
using Fault = std::string;

// Starts velkor-join without waiting; finish with waitJoin.
struct RunningJoin final {
    pid_t pid = -1;
    fs::path outFile;
    fs::path errFile;
};
RunningJoin startJoin(const std::vector<std::string>& args, const fs::path& captureDir,
                      const fs::path& cwd = {}, const Fault& fault = {});
RunResult waitJoin(const RunningJoin& join);

RunResult runJoinWithFault(const std::vector<std::string>& args, const Fault& fault);

// A started join that is killed and reaped however the test leaves, so no stopped child outlives it.
class ChildJoin final {
public:
    explicit ChildJoin(RunningJoin join) : m_join(std::move(join)) {}
    ~ChildJoin();
    ChildJoin(const ChildJoin&) = delete;
    ChildJoin& operator=(const ChildJoin&) = delete;

    pid_t pid() const { return m_join.pid; }
    // Waits until the join stops (a "stop" fault, or SIGSTOP). False when it ended instead; then
    // `ended` gets what it said on stderr.
    bool waitUntilStopped(std::string& ended);
    RunResult finish();

private:
    RunningJoin m_join;
};

// Exit codes of a child run by runJoinUnprivileged that never reached velkor-join.
inline constexpr int ChildSkipped = 124;    // skipIf said so
inline constexpr int ChildUnarranged = 125; // it could not become user nobody

// Runs velkor-join as user nobody when the tests run as root (as this user otherwise), for what only an
// ordinary user meets. `skipIf`, run in the child once it is that user, may call the run off.
RunResult runJoinUnprivileged(const std::vector<std::string>& args, const std::function<bool()>& skipIf = {});

} // namespace velkor::testing
