// How long a priority change takes to act on a running join when the copy must move to a fresh thread:
// an ordinary user lowers the join to Idle, then asks for Normal again. Timed from the request until the
// thread that copies is a new one at the new level. Run as root it drops to user nobody first.
#include "core/join/join_worker.h"

#include "join_worker_access.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool writeZeros(const fs::path& path, std::size_t mib) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::vector<char> block(1 << 20, 'x');
    bool ok = true;
    for (std::size_t i = 0; i < mib && ok; ++i)
        ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    return ::close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? argv[1] : "/dev/shm";
    const int changes = argc > 2 ? std::atoi(argv[2]) : 20;
    const fs::path work = folder / ("velkor-handover-" + std::to_string(::getpid()));
    fs::create_directories(work);
    if (!writeZeros(work / "in", 2048)) {
        std::fprintf(stderr, "cannot write %s\n", (work / "in").c_str());
        return 1;
    }
    if (::geteuid() == 0) {
        ::chown(work.c_str(), 65534, 65534);
        ::chown((work / "in").c_str(), 65534, 65534);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            std::fprintf(stderr, "cannot become user nobody\n");
            return 1;
        }
    }
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_NICE, &none);

    std::atomic<bool> ended{false};
    velkor::JoinCallbacks callbacks;
    callbacks.ended = [&] { ended = true; };
    velkor::JoinWorker worker(callbacks);
    velkor::testing::startJoin(worker, {(work / "in").string()}, (work / "out").string());
    std::vector<double> ms;
    for (int i = 0; i < changes && !ended; ++i) {
        worker.setPriority(velkor::PriorityTag::Idle);
        const pid_t before = worker.workerThreadId();
        const auto asked = Clock::now();
        if (worker.setPriority(velkor::PriorityTag::Normal)) {
            std::fprintf(stderr, "Normal was refused\n");
            break;
        }
        while (worker.workerThreadId() == before && !ended)
            std::this_thread::yield();
        if (!ended)
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }
    worker.stop();
    worker.wait();
    worker.removePartFile();
    fs::remove_all(work);
    if (ms.empty()) {
        std::printf("the join ended before any change could be timed; use a slower folder\n");
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "Idle -> Normal as user %d, %zu changes on a running join in %s: min %.3f ms, median %.3f ms, "
        "max %.3f ms\n",
        static_cast<int>(::geteuid()), ms.size(), folder.c_str(), ms.front(), ms[ms.size() / 2], ms.back());
    return 0;
}
