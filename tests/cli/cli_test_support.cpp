#include "cli_test_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pty.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkor::testing {

namespace {

[[noreturn]] void execJoin(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = VELKOR_JOIN_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    return status;
}

} // namespace

std::uint64_t contentHash(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path.string());
    std::vector<std::uint64_t> buffer(1 << 17);
    std::uint64_t hash = 14695981039346656037ull;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size() * sizeof(std::uint64_t));
        if (got <= 0)
            break;
        const auto bytes = static_cast<std::size_t>(got);
        if (bytes % 8 != 0)
            std::memset(reinterpret_cast<char*>(buffer.data()) + bytes, 0, 8 - bytes % 8);
        for (std::size_t i = 0; i < (bytes + 7) / 8; ++i)
            hash = (hash ^ buffer[i]) * 1099511628211ull;
        hash = (hash ^ bytes) * 1099511628211ull;
    }
    ::close(fd);
    return hash;
}

Snapshot snapshotOf(const fs::path& folder) {
    Snapshot snapshot;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            snapshot[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            snapshot[name] = "folder";
        } else if (!entry.is_regular_file()) {
            snapshot[name] = "special";
        } else {
            struct stat st {};
            ::stat(entry.path().c_str(), &st);
            const auto size = static_cast<std::uint64_t>(st.st_size);
            // Reading a terabyte of holes is pointless: a sparse file is known by its time and inode.
            if (static_cast<std::uint64_t>(st.st_blocks) * 512 + (1u << 20) < size)
                snapshot[name] = "sparse " + std::to_string(size) + " " + std::to_string(st.st_ino) + " " +
                                 std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
            else
                snapshot[name] =
                    "file " + std::to_string(size) + " " + std::to_string(contentHash(entry.path()));
        }
    }
    return snapshot;
}

namespace {

RunningJoin startChild(const std::vector<std::string>& args, const fs::path& captureDir, const fs::path& cwd,
                       bool unprivileged, const std::function<bool()>& skipIf) {
    RunningJoin join{-1, captureDir / "stdout.txt", captureDir / "stderr.txt"};
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        const int out = ::open(join.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(join.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        // For good: a process that could become root again would not show what nobody meets.
        if (unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 ||
             ::setuid(0) == 0))
            ::_exit(ChildUnarranged);
        if (skipIf && skipIf())
            ::_exit(ChildSkipped);
        execJoin(args);
    }
    join.pid = pid;
    return join;
}

} // namespace

RunningJoin startJoin(const std::vector<std::string>& args, const fs::path& captureDir, const fs::path& cwd) {
    return startChild(args, captureDir, cwd, false, {});
}

RunResult runJoinUnprivileged(const std::vector<std::string>& args, const std::function<bool()>& skipIf) {
    TempDir capture;
    return waitJoin(startChild(args, capture.path(), {}, true, skipIf));
}

RunResult waitJoin(const RunningJoin& join) {
    RunResult result;
    result.exitCode = exitCodeOf(waitFor(join.pid));
    result.out = readFile(join.outFile);
    result.err = readFile(join.errFile);
    fs::remove(join.outFile);
    fs::remove(join.errFile);
    return result;
}

RunResult runJoin(const std::vector<std::string>& args, const fs::path& cwd) {
    // The captured output lives apart from the folder under test, whose contents the tests compare.
    TempDir capture;
    return waitJoin(startJoin(args, capture.path(), cwd));
}

RunResult runJoinOnTerminal(const std::vector<std::string>& args) {
    int master = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        throw std::runtime_error("forkpty: " + std::string(std::strerror(errno)));
    if (pid == 0)
        execJoin(args);
    RunResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0)
            result.out.append(buffer, static_cast<std::size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the child has closed its side
    }
    ::close(master);
    result.exitCode = exitCodeOf(waitFor(pid));
    return result;
}

} // namespace velkor::testing
