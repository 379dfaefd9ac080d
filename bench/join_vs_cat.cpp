// Times velkor-join against cat on the same three inputs, alternating runs, in a RAM-backed folder and on
// disk with the output flushed, and checks that velkor-join's peak memory stays small.
#include "core/output_target.h"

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
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double MiB = 1024.0 * 1024.0;
constexpr long MemoryLimitKiB = 8 * 1024;

struct Options {
    std::vector<fs::path> ramFolders{"/dev/shm"};
    std::vector<fs::path> diskFolders{"/var/tmp"};
    std::uint64_t sizeMiB = 1024;
    int runs = 5;
    std::string join = VELKOR_JOIN_PATH;
};

struct Timed {
    double seconds = 0;
    long maxRssKiB = 0;
};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void flushFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        fail("fsync " + path.string());
    ::close(fd);
}

// Runs a program with stdout sent to `stdoutPath` (or /dev/null), timing it until it has exited.
Timed timedRun(const std::vector<std::string>& argv, const fs::path& stdoutPath) {
    const auto start = std::chrono::steady_clock::now();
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
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed with status " + std::to_string(status));
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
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

// A scratch folder holding the three inputs; removed with everything in it.
class Workspace final {
public:
    Workspace(const fs::path& parent, const Options& options) {
        const std::uint64_t bytes = options.sizeMiB << 20;
        // Three inputs plus one output at a time.
        const auto needed = static_cast<std::int64_t>(6 * bytes + (256ull << 20));
        const std::int64_t freeBytes = velkor::freeBytesForOutput((parent / "x").string());
        if (velkor::spaceLooksShort(freeBytes, needed))
            throw std::runtime_error(parent.string() + ": needs " + std::to_string(needed >> 20) +
                                     " MiB, has " + std::to_string(freeBytes >> 20) + " MiB free");
        std::string pattern = (parent / "velkor-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("mkdtemp in " + parent.string());
        m_path = pattern;
        for (int i = 0; i < 3; ++i) {
            m_inputs.push_back(m_path / ("part" + std::to_string(i + 1)));
            writeRandomFile(m_inputs.back(), bytes, 1000 + i);
        }
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }
    const std::vector<fs::path>& inputs() const { return m_inputs; }

private:
    fs::path m_path;
    std::vector<fs::path> m_inputs;
};

bool measure(const char* label, const fs::path& parent, bool flushed, const Options& options) {
    std::printf("%s: %s, 3 x %llu MiB, %d runs each%s\n", label, parent.c_str(),
                static_cast<unsigned long long>(options.sizeMiB), options.runs,
                flushed ? ", output flushed to disk" : "");
    std::fflush(stdout);
    Workspace space(parent, options);
    const fs::path output = space.path() / "out.iso";
    std::vector<std::string> joinArgs{options.join, "-q", "--files"};
    std::vector<std::string> catArgs{"cat"};
    for (const auto& input : space.inputs()) {
        joinArgs.push_back(input.string());
        catArgs.push_back(input.string());
    }
    joinArgs.insert(joinArgs.end(), {"-o", output.string()});

    auto runJoin = [&] {
        Timed t = timedRun(joinArgs, {}); // velkor-join flushes its output itself
        fs::remove(output);
        return t;
    };
    auto runCat = [&] {
        const auto start = std::chrono::steady_clock::now();
        timedRun(catArgs, output);
        if (flushed)
            flushFile(output);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fs::remove(output);
        return seconds;
    };

    // One untimed round first: the first writes into a fresh folder pay for allocating its pages.
    runJoin();
    runCat();

    std::vector<double> joinTimes, catTimes, ratios;
    long peakKiB = 0;
    for (int run = 0; run < options.runs; ++run) {
        ::sync(); // each run starts with nothing of the last one still being written back
        double joinSeconds = 0, catSeconds = 0;
        // Alternate who goes first so that neither always meets a warmer or colder cache.
        if (run % 2 == 0) {
            const Timed t = runJoin();
            ::sync();
            catSeconds = runCat();
            joinSeconds = t.seconds;
            peakKiB = std::max(peakKiB, t.maxRssKiB);
        } else {
            catSeconds = runCat();
            ::sync();
            const Timed t = runJoin();
            joinSeconds = t.seconds;
            peakKiB = std::max(peakKiB, t.maxRssKiB);
        }
        joinTimes.push_back(joinSeconds);
        catTimes.push_back(catSeconds);
        ratios.push_back(joinSeconds / catSeconds);
        std::printf("  run %d: velkor-join %.3f s, cat %.3f s\n", run + 1, joinSeconds, catSeconds);
        std::fflush(stdout);
    }
    const double total = 3.0 * static_cast<double>(options.sizeMiB);
    std::printf("  median velkor-join %.3f s (%.0f MiB/s), cat %.3f s (%.0f MiB/s); median ratio "
                "velkor-join/cat %.2f\n",
                median(joinTimes), total / median(joinTimes), median(catTimes), total / median(catTimes),
                median(ratios));
    const bool memoryOk = peakKiB < MemoryLimitKiB;
    std::printf("  velkor-join peak memory %.1f MiB (limit %.0f MiB): %s\n", peakKiB / 1024.0,
                MemoryLimitKiB / 1024.0, memoryOk ? "ok" : "TOO HIGH");
    return memoryOk;
}

void usage() {
    std::printf("usage: join_vs_cat [--ram DIR]... [--disk DIR]... [--size MIB] [--runs N] [--join PATH]\n"
                "  --ram DIR    RAM-backed folder (default /dev/shm; \"none\" skips)\n"
                "  --disk DIR   folder on disk; output flushed (default /var/tmp; \"none\" skips)\n"
                "  --size MIB   size of each of the three inputs (default 1024)\n"
                "  --runs N     runs of each program (default 5)\n"
                "  --join PATH  the velkor-join to time (default: the one built with this program)\n");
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
        if (arg == "--ram") {
            if (!ramGiven)
                options.ramFolders.clear();
            ramGiven = true;
            if (value != "none")
                options.ramFolders.push_back(value);
        } else if (arg == "--disk") {
            if (!diskGiven)
                options.diskFolders.clear();
            diskGiven = true;
            if (value != "none")
                options.diskFolders.push_back(value);
        } else if (arg == "--size") {
            options.sizeMiB = std::strtoull(value.c_str(), nullptr, 10);
        } else if (arg == "--runs") {
            options.runs = std::atoi(value.c_str());
        } else if (arg == "--join") {
            options.join = value;
        } else {
            usage();
            return 2;
        }
    }
    if (options.sizeMiB == 0 || options.runs < 1) {
        usage();
        return 2;
    }

    bool memoryOk = true;
    try {
        for (const auto& folder : options.ramFolders)
            memoryOk = measure("RAM", folder, false, options) && memoryOk;
        for (const auto& folder : options.diskFolders)
            memoryOk = measure("Disk", folder, true, options) && memoryOk;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "join_vs_cat: %s\n", e.what());
        return 1;
    }
    return memoryOk ? 0 : 1;
}
