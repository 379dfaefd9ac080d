/*
 * Runs the join program as a child process for the tests and collects its exit code and output.
 * startChild redirects the child's streams into files of a capture folder, and waitJoin reaps the
 * child, reads those files and deletes them; the other runners are mostly combinations of the two.
 * ChildJoin owns a running child, and its pid is -1 once that child has been reaped. A terminal
 * run takes another path: the output comes through a pseudo-terminal instead of files.
 */
#include "cli_test_support.h"

#include "wait_until.h"

#include <cerrno>
#include <csignal>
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

// This process's environment, with the fault injector preloaded and steered by `fault`.
std::vector<std::string> environmentWith(const Fault& fault) {
    std::vector<std::string> environment;
    std::string preload = VELKOR_FAULT_INJECTOR_PATH;
    // A sanitizer's runtime wants to be loaded first; the injector comes first here, which it tolerates
    // when told so.
    std::string asanOptions = "verify_asan_link_order=0";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Values already set are kept, not replaced: an inherited ASAN_OPTIONS of "a=1" becomes
        // "a=1:verify_asan_link_order=0", with ours last so that it wins. An inherited
        // VELKOR_FAULT is dropped, leaving the child exactly one.
        if (text.starts_with("LD_PRELOAD="))
            preload += " " + text.substr(11);
        else if (text.starts_with("ASAN_OPTIONS="))
            asanOptions = text.substr(13) + ":" + asanOptions;
        else if (!text.starts_with("VELKOR_FAULT="))
            environment.push_back(text);
    }
    environment.push_back("LD_PRELOAD=" + preload);
    environment.push_back("ASAN_OPTIONS=" + asanOptions);
    environment.push_back("VELKOR_FAULT=" + fault);
    return environment;
}

// Arguments and environment made before the fork: the child only calls exec.
struct Exec final {
    std::string program = VELKOR_JOIN_PATH;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;

    // argv and envp point into this object's own strings, so a copy would hold pointers into the
    // original. For the same reason args and environment must not change once the pointers are
    // taken.
    Exec(const Exec&) = delete;
    Exec& operator=(const Exec&) = delete;
    Exec(const std::vector<std::string>& arguments, const Fault& fault) : args(arguments) {
        argv.push_back(program.data());
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (fault.empty())
            return;
        environment = environmentWith(fault);
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    [[noreturn]] void run() {
        // An empty envp means that no fault was asked for, and the child then inherits this
        // process's environment. _exit leaves without flushing stdio buffers copied from the
        // parent, which would write their text twice.
        if (envp.empty())
            ::execv(program.c_str(), argv.data());
        else
            ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
};

[[noreturn]] void execJoin(const std::vector<std::string>& args) {
    Exec(args, {}).run();
}

// A child ended by a signal gives -1, which no normal exit can, so a crash is not taken for an
// exit code.
int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

namespace {

RunningJoin startChild(const std::vector<std::string>& args, const fs::path& captureDir, const fs::path& cwd,
                       bool unprivileged, const std::function<bool()>& skipIf, const Fault& fault = {}) {
    RunningJoin join{-1, captureDir / "stdout.txt", captureDir / "stderr.txt"};
    Exec exec(args, fault);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        // The capture files are opened before the folder changes and root is given up: a relative
        // path still means the caller's folder, and the capture folder need not be writable for
        // the unprivileged user.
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
        // Asked in the child after its rights were dropped, so the condition sees the same
        // permissions as the join will.
        if (skipIf && skipIf())
            ::_exit(ChildSkipped);
        exec.run();
    }
    join.pid = pid;
    return join;
}

} // namespace

RunningJoin startJoin(const std::vector<std::string>& args, const fs::path& captureDir, const fs::path& cwd,
                      const Fault& fault) {
    return startChild(args, captureDir, cwd, false, {}, fault);
}

RunResult runJoinWithFault(const std::vector<std::string>& args, const Fault& fault) {
    // The folder lives until waitJoin has read the captured files; only then is it destroyed.
    TempDir capture;
    return waitJoin(startJoin(args, capture.path(), {}, fault));
}

ChildJoin::~ChildJoin() {
    // The check matters beyond tidiness: kill with a pid of -1 would signal every process this one
    // may signal. SIGKILL also ends a child that is stopped, so the wait does not hang on it.
    if (m_join.pid > 0) {
        ::kill(m_join.pid, SIGKILL);
        waitForChild(m_join.pid);
    }
}

bool ChildJoin::waitUntilStopped(std::string& ended) {
    int status = 0;
    // WUNTRACED makes waitpid return for a stopped child as well as for one that has ended.
    while (::waitpid(m_join.pid, &status, WUNTRACED) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    if (WIFSTOPPED(status))
        return true;
    // This waitpid has reaped the child, so its pid may be reused; forgetting it keeps the
    // destructor from killing a stranger.
    m_join.pid = -1;
    ended = readFile(m_join.errFile);
    return false;
}

RunResult ChildJoin::finish() {
    RunResult result = waitJoin(m_join);
    m_join.pid = -1;
    return result;
}

RunResult runJoinUnprivileged(const std::vector<std::string>& args, const std::function<bool()>& skipIf) {
    TempDir capture;
    return waitJoin(startChild(args, capture.path(), {}, true, skipIf));
}

RunResult waitJoin(const RunningJoin& join) {
    RunResult result;
    // The wait comes first, so that the files are complete when they are read.
    result.exitCode = exitCodeOf(waitForChild(join.pid));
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
    // Read to the end before waiting: a child whose output fills the terminal's buffer would block
    // and never exit. Both its output streams arrive here, so `err` stays empty.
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
    result.exitCode = exitCodeOf(waitForChild(pid));
    return result;
}

} // namespace velkor::testing
