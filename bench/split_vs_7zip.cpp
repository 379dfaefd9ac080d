// Times velkor-join against 7-Zip's own combining (`7zz x NAME.001`, Debian's 7zip package) of one set split
// as 7-Zip splits it (NAME.001, NAME.002 ...), in interleaved pairs, in a RAM-backed folder and on disk. Both
// sides remove the previous output first and flush the same file, the output: velkor-join its fsync, 7-Zip's
// output `sync FILE` afterwards. Use a multiple of 4 pairs: the sides swap sets and order in turns of four.
//
//   split_vs_7zip [--ram DIR] [--disk DIR] [--total MIB] [--part MIB] [--pairs N]   (DIR "none" skips it)
#include "bench_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes disc.iso.001 ... of random bytes into `folder`; returns the first member.
fs::path makeSet(const fs::path& folder, std::uint64_t totalMiB, std::uint64_t partMiB) {
    velkor::bench::writeRandomParts(folder, totalMiB, partMiB, 7, [](int member) {
        char name[32];
        std::snprintf(name, sizeof name, "disc.iso.%03d", member);
        return std::string(name);
    });
    return folder / "disc.iso.001";
}

void compare(const char* label, const fs::path& folder, std::uint64_t totalMiB, std::uint64_t partMiB,
             int pairs) {
    // Two copies of the set, and the sides swap them every pair: on this machine the same program ran 14%
    // slower on one of two sets made alike, so a side that kept its set would measure the set, not itself.
    const fs::path sets[] = {makeSet(folder / "a", totalMiB, partMiB),
                             makeSet(folder / "b", totalMiB, partMiB)};
    const std::string join = VELKOR_JOIN_PATH;
    // Each side first removes the output the pair before left in its folder, both the same way: velkor-join
    // -f would keep the old output until its rename, and so hold twice the memory while it copies.
    const auto velkor = [&](int pair) {
        const fs::path& first = sets[pair % 2];
        // Random bytes are no image the check knows; 7-Zip does not look either.
        return "cd '" + first.parent_path().string() + "' && rm -f disc.iso && '" + join +
               "' -q --allow-short '" + first.string() + "'";
    };
    const auto sevenZip = [&](int pair) {
        const fs::path& first = sets[(pair + 1) % 2];
        return "cd '" + first.parent_path().string() + "' && rm -f disc.iso && 7zz x -y '" + first.string() +
               "' > /dev/null && sync disc.iso";
    };
    // Who goes first changes every two pairs, so that each side goes first on each set as often.
    const auto times = velkor::bench::timePairs(velkor, "velkor-join", sevenZip, "7zz x", pairs, 2);
    std::printf("%s: %s, %llu MiB in members of %llu MiB, %d pairs\n", label, folder.c_str(),
                static_cast<unsigned long long>(totalMiB), static_cast<unsigned long long>(partMiB), pairs);
    velkor::bench::printSpread("ratio velkor-join/7zz:", times.ratios, false);
    velkor::bench::printSpread("velkor-join:", times.left);
    velkor::bench::printSpread("7zz x:", times.right);
    fs::remove_all(folder);
}

} // namespace

int main(int argc, char** argv) {
    const auto options = velkor::bench::parsePairOptions(argc, argv, {"/dev/shm", "/var/tmp", 1024, 100, 6});
    if (std::system("command -v 7zz > /dev/null") != 0) {
        std::fprintf(stderr, "7zz is not installed (apt install 7zip)\n");
        return 1;
    }
    const std::string run = "velkor-7zip-bench-" + std::to_string(::getpid());
    if (options.ram != "none")
        compare("RAM", options.ram / run, options.totalMiB, options.partMiB, options.pairs);
    if (options.disk != "none")
        compare("Disk", options.disk / run, options.totalMiB, options.partMiB, options.pairs);
}
