#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velkor::testing {

namespace fs = std::filesystem;

// A fresh folder removed with everything in it at the end.
class TempDir final {
public:
    explicit TempDir(const fs::path& parent = fs::temp_directory_path());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

std::string randomBytes(std::size_t size, std::uint64_t seed);
void writeFile(const fs::path& path, const std::string& content);
std::string readFile(const fs::path& path);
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

} // namespace velkor::testing
