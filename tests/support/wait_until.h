#pragma once

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <utility>

namespace velkor::testing {

// Far beyond what any wait takes on a slow machine: it only keeps a hung test from stalling the run.
inline constexpr std::chrono::milliseconds WaitLimit{30000};

// Checks `done` until it holds or `limit` has passed, running `pump` in between (a turn of the event loop
// in window tests); returns whether it held. No test waits a fixed time for something to happen.
template <typename Done, typename Pump>
bool waitUntil(Done&& done, std::chrono::milliseconds limit, Pump&& pump) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        pump();
    }
    return true;
}

// For a condition another thread brings about: this one only sleeps meanwhile, handling nothing.
template <typename Done> bool waitUntil(Done&& done, std::chrono::milliseconds limit = WaitLimit) {
    return waitUntil(std::forward<Done>(done), limit,
                     [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

// Whether another thread fulfils `future` within `limit`; it is not consumed.
template <typename T>
bool readyWithin(const std::future<T>& future, std::chrono::milliseconds limit = WaitLimit) {
    return future.wait_for(limit) == std::future_status::ready;
}

// Waits for a child process to end, however many signals come meanwhile; its raw wait status.
inline int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    return status;
}

} // namespace velkor::testing
