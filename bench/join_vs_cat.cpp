// Times velkor-join against `cat PARTS > OUT && sync OUT` on one Global Image set (or, with --against cp,
// against `cp --reflink=never WHOLE OUT && sync OUT` of one file holding the same bytes: the floor of a
// copy), in interleaved pairs, in a RAM-backed folder and on disk; then how soon a pause and a stop take hold
// on the engine itself (a pause also while it hashes what it copies, as a verified join does), and
// velkor-join's peak memory. Both sides flush the same file, the output, and nothing else.
//
//   join_vs_cat [--ram DIR]... [--disk DIR]... [--total MIB] [--part MIB] [--pairs N] [--pauses N]
//               [--against cat|cp]
#include "core/join/join_worker.h"
#include "core/join/output_target.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double MiB = 1024.0 * 1024.0;
constexpr long MemoryLimitKiB = 8 * 1024;

struct Options {
    std::vector<fs::path> ramFolders{"/dev/shm"};
    std::vector<fs::path> diskFolders{"/var/tmp"};
    std::uint64_t totalMiB = 1536;
    std::uint64_t partMiB = 200;
    int pairs = 8;
    int pauses = 20;
    std::string join = VELKOR_JOIN_PATH;
    bool againstCp = false;
};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double middle = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), middle, values.back()};
}

// Runs a program with stdout sent to `stdoutPath` (or /dev/null) and returns its peak memory in KiB.
long run(const std::vector<std::string>& argv, const fs::path& stdoutPath = {}) {
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        const char* target = stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str();
        const int out = ::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0)
            ::_exit(126);
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) < 0)
        fail("wait4");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed with status " + std::to_string(status));
    return usage.ru_maxrss;
}

void writeRandomFile(const fs::path& path, std::uint64_t bytes, std::uint64_t seed) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("create " + path.string());
    std::mt19937_64 generator(seed);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t written = 0; written < bytes;) {
        for (auto& word : block)
            word = generator();
        const std::size_t want = std::min<std::uint64_t>(block.size() * 8, bytes - written);
        if (::write(fd, block.data(), want) != static_cast<ssize_t>(want))
            fail("write " + path.string());
        written += want;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        fail("close " + path.string());
}

// A scratch folder holding a Global Image set: `disc.gi` and its data parts of `partMiB`, the last one
// shorter, `totalMiB` in all. Removed with everything in it.
class Workspace final {
public:
    Workspace(const fs::path& parent, const Options& options) {
        const std::uint64_t total = options.totalMiB << 20;
        // The parts plus one output at a time.
        const auto needed = static_cast<std::int64_t>((options.againstCp ? 3 : 2) * total + (256ull << 20));
        const std::int64_t freeBytes = velkor::freeBytesForOutput((parent / "x").string());
        if (velkor::spaceLooksShort(freeBytes, needed))
            throw std::runtime_error(parent.string() + ": needs " + std::to_string(needed >> 20) +
                                     " MiB, has " + std::to_string(freeBytes >> 20) + " MiB free");
        std::string pattern = (parent / "velkor-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("mkdtemp in " + parent.string());
        m_path = pattern;
        writeRandomFile(mainFile(), 2048, 999);
        for (std::uint64_t at = 0; at < total; at += options.partMiB << 20) {
            m_parts.push_back(m_path / ("disc (1" + std::to_string(m_parts.size() + 1) + ").gi"));
            writeRandomFile(m_parts.back(), std::min(options.partMiB << 20, total - at), 1000 + at);
        }
        m_folder = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            fail("open " + m_path.string());
        if (options.againstCp) {
            std::vector<std::string> cat{"cat"};
            for (const auto& part : m_parts)
                cat.push_back(part.string());
            run(cat, whole());
            run({"sync", whole().string()});
        }
    }
    ~Workspace() {
        ::close(m_folder);
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path mainFile() const { return m_path / "disc.gi"; }
    fs::path output() const { return m_path / "out.iso"; }
    // The parts' bytes in one file, for --against cp.
    fs::path whole() const { return m_path / "whole.bin"; }
    const std::vector<fs::path>& parts() const { return m_parts; }
    // Untimed, between runs: the last run's removed output is written back on this filesystem only, so
    // that no run pays for the one before.
    void settle() const {
        if (::syncfs(m_folder) != 0)
            fail("syncfs " + m_path.string());
    }

private:
    fs::path m_path;
    std::vector<fs::path> m_parts;
    int m_folder = -1;
};

struct PairTimes {
    std::vector<double> join, cat, ratio;
    long peakKiB = 0;
};

PairTimes timePairs(const Workspace& space, const Options& options) {
    const std::string output = space.output().string();
    // Random parts are no image the check knows; cat does not look either.
    const std::vector<std::string> joinArgs{options.join, "-q",  "--allow-short", space.mainFile().string(),
                                            "-o",         output};
    std::vector<std::string> catArgs{"cat"};
    for (const auto& part : space.parts())
        catArgs.push_back(part.string());
    PairTimes times;

    // velkor-join fsyncs its output before it renames it; cat's is flushed by coreutils' `sync FILE`.
    auto runJoin = [&] {
        const auto start = Clock::now();
        times.peakKiB = std::max(times.peakKiB, run(joinArgs));
        const double seconds = secondsSince(start);
        fs::remove(output);
        return seconds;
    };
    const std::vector<std::string> cpArgs{"cp", "--reflink=never", space.whole().string(), output};
    auto runCat = [&] {
        const auto start = Clock::now();
        if (options.againstCp)
            run(cpArgs);
        else
            run(catArgs, output);
        run({"sync", output});
        const double seconds = secondsSince(start);
        fs::remove(output);
        return seconds;
    };

    // One untimed round first: the first writes into a fresh folder pay for allocating its pages.
    runJoin();
    runCat();
    for (int pair = 0; pair < options.pairs; ++pair) {
        double joinSeconds = 0, catSeconds = 0;
        // Alternate who goes first so that neither always meets a warmer or colder cache.
        space.settle();
        if (pair % 2 == 0) {
            joinSeconds = runJoin();
            space.settle();
            catSeconds = runCat();
        } else {
            catSeconds = runCat();
            space.settle();
            joinSeconds = runJoin();
        }
        times.join.push_back(joinSeconds);
        times.cat.push_back(catSeconds);
        times.ratio.push_back(joinSeconds / catSeconds);
        std::printf("  pair %2d: velkor-join %.3f s, %s %.3f s, ratio %.2f\n", pair + 1, joinSeconds,
                    options.againstCp ? "cp+sync" : "cat+sync", catSeconds, joinSeconds / catSeconds);
        std::fflush(stdout);
    }
    return times;
}

struct Holds {
    std::vector<double> pauseMs, stopMs;
};

// Pauses and stops the engine at moments spread over running joins of the same parts, timing how long
// each takes to take hold: pause until the worker waits, stop until both files are closed.
// With `hashing`, every byte is hashed (SHA-256) as it passes, as in a verified join.
Holds timeHolds(const Workspace& space, const Options& options, bool hashing) {
    std::vector<std::string> inputs;
    for (const auto& part : space.parts())
        inputs.push_back(part.string());
    const std::string output = (space.output().parent_path() / "engine.iso").string();
    std::mt19937 generator(7);
    std::uniform_int_distribution<int> delayMs(20, 120);
    Holds holds;
    velkor::JoinWorker worker;
    // The last join's files go first, so that the next one neither takes over nor frees them.
    auto clear = [&] {
        worker.stop();
        worker.wait();
        worker.removePartFile();
        std::error_code ignored;
        fs::remove(output, ignored);
    };
    auto restart = [&] {
        clear();
        space.settle();
        velkor::JoinJob job;
        job.inputs = inputs;
        job.outputPath = output;
        if (hashing)
            job.verification.outputDigests = {velkor::DigestKind::Sha256};
        worker.start(std::move(job));
    };
    auto copying = [&] { return worker.outcome() == velkor::JoinOutcome::Running; };

    restart();
    while (static_cast<int>(holds.pauseMs.size()) < options.pauses) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(generator)));
        if (!copying() || worker.bytesCopied() == 0) {
            if (!copying())
                restart();
            continue;
        }
        const auto asked = Clock::now();
        worker.pause();
        while (!worker.isPaused() && copying())
            std::this_thread::yield();
        if (worker.isPaused())
            holds.pauseMs.push_back(secondsSince(asked) * 1000);
        worker.resume();
    }
    const int stops = std::max(3, options.pauses / 4);
    while (static_cast<int>(holds.stopMs.size()) < stops) {
        restart();
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * delayMs(generator)));
        if (!copying())
            continue;
        const auto asked = Clock::now();
        worker.stop();
        if (worker.outcome() == velkor::JoinOutcome::Stopped)
            holds.stopMs.push_back(secondsSince(asked) * 1000);
    }
    clear();
    return holds;
}

void printSpread(const char* what, const std::vector<double>& values, const char* unit, int decimals) {
    const Spread s = spreadOf(values);
    std::printf("  %s (%zu): min %.*f%s, median %.*f%s, max %.*f%s\n", what, values.size(), decimals, s.min,
                unit, decimals, s.median, unit, decimals, s.max, unit);
}

bool measure(const char* label, const fs::path& parent, const Options& options) {
    Workspace space(parent, options);
    std::printf("%s: %s, %llu MiB in %zu parts of %llu MiB, %d pairs, output flushed on both sides\n", label,
                parent.c_str(), static_cast<unsigned long long>(options.totalMiB), space.parts().size(),
                static_cast<unsigned long long>(options.partMiB), options.pairs);
    std::fflush(stdout);

    const PairTimes times = timePairs(space, options);
    const double total = static_cast<double>(options.totalMiB);
    const char* other = options.againstCp ? "cp+sync " : "cat+sync";
    printSpread(options.againstCp ? "ratio velkor-join/cp " : "ratio velkor-join/cat", times.ratio, "", 2);
    printSpread("velkor-join", times.join, " s", 3);
    printSpread(other, times.cat, " s", 3);
    std::printf("  median throughput: velkor-join %.0f MiB/s, %s %.0f MiB/s\n",
                total / spreadOf(times.join).median, other, total / spreadOf(times.cat).median);

    const Holds holds = timeHolds(space, options, false);
    printSpread("engine pause takes hold", holds.pauseMs, " ms", 3);
    printSpread("engine stop returns    ", holds.stopMs, " ms", 3);
    const Holds hashing = timeHolds(space, options, true);
    printSpread("engine pause takes hold while hashing", hashing.pauseMs, " ms", 3);

    const bool memoryOk = times.peakKiB < MemoryLimitKiB;
    std::printf("  velkor-join peak memory %.1f MiB (limit %.0f MiB): %s\n", times.peakKiB / 1024.0,
                MemoryLimitKiB / 1024.0, memoryOk ? "ok" : "TOO HIGH");
    std::fflush(stdout);
    return memoryOk;
}

void usage() {
    std::printf("usage: join_vs_cat [--ram DIR]... [--disk DIR]... [--total MIB] [--part MIB] [--pairs N]\n"
                "                   [--pauses N] [--join PATH] [--against cat|cp]\n"
                "  --ram DIR    RAM-backed folder (default /dev/shm; \"none\" skips)\n"
                "  --disk DIR   folder on disk (default /var/tmp; \"none\" skips)\n"
                "  --total MIB  size of the set (default 1536)\n"
                "  --part MIB   size of each data part, the last one shorter (default 200)\n"
                "  --pairs N    interleaved pairs of runs (default 8)\n"
                "  --pauses N   pauses timed on the engine (default 20)\n"
                "  --join PATH  the velkor-join to time (default: the one built with this program)\n"
                "  --against cat|cp  cat of the parts (default), or cp --reflink=never of one file of\n"
                "               the same bytes\n");
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    bool ramGiven = false, diskGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        }
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--ram" || arg == "--disk") {
            auto& folders = arg == "--ram" ? options.ramFolders : options.diskFolders;
            bool& given = arg == "--ram" ? ramGiven : diskGiven;
            if (!given)
                folders.clear();
            given = true;
            if (value != "none")
                folders.push_back(value);
        } else if (arg == "--total") {
            options.totalMiB = std::strtoull(value.c_str(), nullptr, 10);
        } else if (arg == "--part") {
            options.partMiB = std::strtoull(value.c_str(), nullptr, 10);
        } else if (arg == "--pairs") {
            options.pairs = std::atoi(value.c_str());
        } else if (arg == "--pauses") {
            options.pauses = std::atoi(value.c_str());
        } else if (arg == "--join") {
            options.join = value;
        } else if (arg == "--against" && (value == "cat" || value == "cp")) {
            options.againstCp = value == "cp";
        } else {
            usage();
            return 2;
        }
    }
    if (options.totalMiB == 0 || options.partMiB == 0 || options.pairs < 1 || options.pauses < 1) {
        usage();
        return 2;
    }

    bool memoryOk = true;
    try {
        for (const auto& folder : options.ramFolders)
            memoryOk = measure("RAM", folder, options) && memoryOk;
        for (const auto& folder : options.diskFolders)
            memoryOk = measure("Disk", folder, options) && memoryOk;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "join_vs_cat: %s\n", e.what());
        return 1;
    }
    return memoryOk ? 0 : 1;
}
