#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace velkor::bench {

using Clock = std::chrono::steady_clock;

struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.back()};
}

// Runs a shell command and returns its wall time in seconds; exits the benchmark when it fails.
inline double timed(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the side-by-side benchmarks take: --ram DIR --disk DIR (DIR "none" skips it) --total MIB --part MIB
// --pairs N, each over the defaults given.
struct PairOptions {
    std::filesystem::path ram = "/dev/shm", disk = "/var/tmp";
    std::uint64_t totalMiB = 1024, partMiB = 100;
    int pairs = 6;
};

inline PairOptions parsePairOptions(int argc, char** argv, PairOptions options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--ram")
            options.ram = value;
        else if (option == "--disk")
            options.disk = value;
        else if (option == "--total")
            options.totalMiB = std::strtoull(value.c_str(), nullptr, 10);
        else if (option == "--part")
            options.partMiB = std::strtoull(value.c_str(), nullptr, 10);
        else if (option == "--pairs")
            options.pairs = std::atoi(value.c_str());
    }
    return options;
}

// Fills the block with the generator's next words: incompressible, and the same for the same seed.
inline void fillRandom(std::vector<char>& block, std::mt19937_64& random) {
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        const std::uint64_t value = random();
        std::copy_n(reinterpret_cast<const char*>(&value), 8, block.data() + i);
    }
}

// Writes `totalMiB` of random bytes into `folder` in parts of `partMiB`, part n (from 1) named nameOf(n), and
// hands each MiB, in order, to `written` when given.
inline void writeRandomParts(const std::filesystem::path& folder, std::uint64_t totalMiB,
                             std::uint64_t partMiB, std::uint64_t seed,
                             const std::function<std::string(int part)>& nameOf,
                             const std::function<void(const std::vector<char>&)>& written = {}) {
    std::filesystem::create_directories(folder);
    std::mt19937_64 random(seed);
    std::vector<char> block(1 << 20);
    std::uint64_t done = 0;
    for (int part = 1; done < totalMiB; ++part) {
        std::ofstream out(folder / nameOf(part), std::ios::binary);
        for (std::uint64_t mib = 0; mib < partMiB && done < totalMiB; ++mib, ++done) {
            fillRandom(block, random);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            if (written)
                written(block);
        }
    }
}

// Times two commands in `pairs` pairs, who goes first alternating every `orderPeriod` pairs, each line
// printed as it comes. The commands may differ from pair to pair (say, to swap the sides' folders).
struct PairTimes {
    std::vector<double> left, right, ratios;
};

using PairCommand = std::function<std::string(int pair)>;

// `between`, when given, runs untimed before every command (to remove the last output, say).
inline PairTimes timePairs(const PairCommand& left, const char* leftName, const PairCommand& right,
                           const char* rightName, int pairs, int orderPeriod = 1,
                           const std::function<void()>& between = {}) {
    PairTimes times;
    auto run = [&](const std::string& command) {
        if (between)
            between();
        return timed(command);
    };
    for (int pair = 0; pair < pairs; ++pair) {
        double a = 0, b = 0;
        if ((pair / orderPeriod) % 2 == 0) {
            a = run(left(pair));
            b = run(right(pair));
        } else {
            b = run(right(pair));
            a = run(left(pair));
        }
        times.left.push_back(a);
        times.right.push_back(b);
        times.ratios.push_back(a / b);
        std::printf("  pair %d: %s %.3f s, %s %.3f s, ratio %.2f\n", pair + 1, leftName, a, rightName, b,
                    a / b);
    }
    return times;
}

inline PairTimes timePairs(const std::string& left, const char* leftName, const std::string& right,
                           const char* rightName, int pairs) {
    return timePairs([&](int) { return left; }, leftName, [&](int) { return right; }, rightName, pairs);
}

// "  NAME min 1.000 s, median 1.000 s, max 1.000 s" for times, two decimals and no unit for ratios.
inline void printSpread(const char* name, const std::vector<double>& values, bool seconds = true) {
    const Spread s = spreadOf(values);
    if (seconds)
        std::printf("  %-26s min %.3f s, median %.3f s, max %.3f s\n", name, s.min, s.median, s.max);
    else
        std::printf("  %-26s min %.2f, median %.2f, max %.2f\n", name, s.min, s.median, s.max);
}

} // namespace velkor::bench
