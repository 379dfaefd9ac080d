#pragma once

#include "wait_until.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velkor::testing {

// Starts a tool of the system (xorriso, mkfs, …) found on PATH, its errors discarded and its standard output
// on `outFd`, or discarded too when that is -1. The child's pid, or -1.
inline pid_t startTool(const std::vector<std::string>& args, int outFd) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const bool outReady =
            outFd >= 0 ? ::dup2(outFd, STDOUT_FILENO) >= 0 : ::freopen("/dev/null", "w", stdout) != nullptr;
        if (!outReady || ::freopen("/dev/null", "w", stderr) == nullptr)
            ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// The exit status of a started tool; -1 when it did not start or end normally.
inline int exitStatusOf(pid_t pid) {
    if (pid < 0)
        return -1;
    const int status = waitForChild(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a tool, its chatter discarded; only its exit status matters. -1 when it did not end normally.
inline int runTool(const std::vector<std::string>& args) {
    return exitStatusOf(startTool(args, -1));
}

// What a tool printed on standard output, or nothing when it could not run or failed.
inline std::optional<std::string> toolOutput(const std::vector<std::string>& args) {
    int pipeEnds[2];
    // Close-on-exec, so that the child keeps only the copy it takes as its standard output.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = startTool(args, pipeEnds[1]);
    ::close(pipeEnds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    if (exitStatusOf(pid) != 0)
        return std::nullopt;
    return out;
}

} // namespace velkor::testing
