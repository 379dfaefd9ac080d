// Times a verified join against the two steps people take without one: velkor-join, then sha256sum of the
// output. A Global Image set with a SHA256SUMS beside it, in interleaved pairs, who goes first
// alternating, in a RAM-backed folder and on disk. Both sides write and flush the same output the same
// way; the right side reads it once more.
//
//   verified_join [--ram DIR] [--disk DIR] [--total MIB] [--part MIB] [--pairs N]
#include "bench_support.h"
#include "core/verify/digest.h"

#include <algorithm>
#include <chrono>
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

// Writes the set and its SHA256SUMS; returns the main file.
fs::path makeSet(const fs::path& folder, std::uint64_t totalMiB, std::uint64_t partMiB) {
    velkor::Digest digest(velkor::DigestKind::Sha256);
    velkor::bench::writeRandomParts(
        folder, totalMiB, partMiB, 42, [](int part) { return "disc (1" + std::to_string(part) + ").gi"; },
        [&](const std::vector<char>& block) { digest.update(block.data(), block.size()); });
    std::ofstream(folder / "SHA256SUMS") << digest.hex() << "  disc.iso\n";
    return folder / "disc.gi";
}

void compare(const char* label, const fs::path& folder, std::uint64_t totalMiB, std::uint64_t partMiB,
             int pairs) {
    const fs::path main = makeSet(folder / "verified", totalMiB, partMiB);
    const fs::path plain = makeSet(folder / "plain", totalMiB, partMiB);
    fs::remove(plain.parent_path() / "SHA256SUMS");
    const std::string join = VELKOR_JOIN_PATH;
    // Random parts are no image the check knows: both sides join them all the same.
    const std::string verified = "'" + join + "' -q -f --allow-short '" + main.string() + "'";
    const std::string twoSteps = "'" + join + "' -q -f --allow-short '" + plain.string() +
                                 "' && sha256sum '" + (plain.parent_path() / "disc.iso").string() +
                                 "' > /dev/null";
    const auto times =
        velkor::bench::timePairs(verified, "verified join", twoSteps, "join then sha256sum", pairs);
    std::printf("%s: %s, %llu MiB in parts of %llu MiB, %d pairs\n", label, folder.c_str(),
                static_cast<unsigned long long>(totalMiB), static_cast<unsigned long long>(partMiB), pairs);
    velkor::bench::printSpread("ratio verified/two steps:", times.ratios, false);
    velkor::bench::printSpread("verified join:", times.left);
    velkor::bench::printSpread("join then sha256sum:", times.right);
    fs::remove_all(folder / "verified");
    fs::remove_all(folder / "plain");
}

} // namespace

int main(int argc, char** argv) {
    const auto options = velkor::bench::parsePairOptions(argc, argv, {"/dev/shm", "/var/tmp", 1536, 200, 6});
    const std::string run = "velkor-verified-bench-" + std::to_string(::getpid());
    if (options.ram != "none")
        compare("RAM", options.ram / run, options.totalMiB, options.partMiB, options.pairs);
    if (options.disk != "none")
        compare("Disk", options.disk / run, options.totalMiB, options.partMiB, options.pairs);
}
