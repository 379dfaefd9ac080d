// Times a verified join (a SHA256SUMS given for the output) against the same join unverified, and
// against `openssl dgst -sha256` of one file of the same bytes (the digest alone, on one core), in
// interleaved pairs, who goes first alternating, in a RAM-backed folder and on disk. Both joins read the
// same parts and write the same output, removed and the folder's filesystem flushed, untimed, before every
// run.
//
//   verified_join [--ram DIR] [--disk DIR] [--total MIB] [--part MIB] [--pairs N]
#include "bench_support.h"
#include "core/verify/digest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

void compare(const char* label, const fs::path& folder, std::uint64_t totalMiB, std::uint64_t partMiB,
             int pairs) {
    velkor::Digest digest(velkor::DigestKind::Sha256);
    const fs::path parts = folder / "parts";
    std::string files;
    velkor::bench::writeRandomParts(
        parts, totalMiB, partMiB, 42,
        [&](int part) {
            files += " " + quoted(parts / ("p" + std::to_string(part)));
            return "p" + std::to_string(part);
        },
        [&](const std::vector<char>& block) { digest.update(block.data(), block.size()); });
    const fs::path output = folder / "out.iso", sums = folder / "sums" / "SHA256SUMS",
                   whole = folder / "whole.iso";
    fs::create_directories(sums.parent_path());
    std::ofstream(sums) << digest.hex() << "  out.iso\n";
    if (std::system(("cat" + files + " > " + quoted(whole) + " && sync " + quoted(whole)).c_str()) != 0)
        std::exit(1);

    const std::string join = std::string("'") + VELKOR_JOIN_PATH + "' -q --allow-short -o " + quoted(output);
    const std::string verified = join + " --verify " + quoted(sums) + " --files" + files;
    const std::string plain = join + " --files" + files;
    const std::string digestAlone = "openssl dgst -sha256 " + quoted(whole) + " > /dev/null";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // No run pays for the output of the one before.
    auto settle = [&] {
        std::error_code ignored;
        fs::remove(output, ignored);
        ::syncfs(fd);
    };
    std::printf("%s: %s, %llu MiB in parts of %llu MiB, %d pairs\n", label, folder.c_str(),
                static_cast<unsigned long long>(totalMiB), static_cast<unsigned long long>(partMiB), pairs);
    std::fflush(stdout);
    const auto againstPlain =
        velkor::bench::timePairs([&](int) { return verified; }, "verified join", [&](int) { return plain; },
                                 "plain join", pairs, 1, settle);
    const auto againstDigest =
        velkor::bench::timePairs([&](int) { return verified; }, "verified join",
                                 [&](int) { return digestAlone; }, "openssl dgst -sha256", pairs, 1, settle);
    std::printf("%s: %s, %llu MiB in parts of %llu MiB, %d pairs\n", label, folder.c_str(),
                static_cast<unsigned long long>(totalMiB), static_cast<unsigned long long>(partMiB), pairs);
    velkor::bench::printSpread("ratio verified/plain:", againstPlain.ratios, false);
    velkor::bench::printSpread("ratio verified/digest alone:", againstDigest.ratios, false);
    velkor::bench::printSpread("verified join:", againstPlain.left);
    velkor::bench::printSpread("plain join:", againstPlain.right);
    velkor::bench::printSpread("openssl dgst -sha256:", againstDigest.right);
    const double slower = std::max(velkor::bench::spreadOf(againstPlain.right).median,
                                   velkor::bench::spreadOf(againstDigest.right).median);
    std::printf("  verified join median / the slower median of the other two: %.2f\n",
                velkor::bench::spreadOf(againstPlain.left).median / slower);
    std::fflush(stdout);
    ::close(fd);
    fs::remove_all(folder);
}

} // namespace

int main(int argc, char** argv) {
    const auto options = velkor::bench::parsePairOptions(argc, argv, {"/dev/shm", "/var/tmp", 1024, 200, 8});
    const std::string run = "velkor-verified-bench-" + std::to_string(::getpid());
    if (options.ram != "none")
        compare("RAM", options.ram / run, options.totalMiB, options.partMiB, options.pairs);
    if (options.disk != "none")
        compare("Disk", options.disk / run, options.totalMiB, options.partMiB, options.pairs);
}
