// Times a join that verifies the files inside the image against its own md5sum.txt (an ISO that xorriso
// made over a tree of random files whose md5sum.txt md5sum wrote, split in members of PART MiB) against
// the same join with --no-inner-check and against `openssl dgst -md5` of the whole image (the digest
// alone), in interleaved pairs; with --sha256, against a sha256sum.txt and `openssl dgst -sha256`, who goes
// first alternating, in a RAM-backed folder and on disk. Every run starts with the last output removed and
// the folder's filesystem flushed, untimed. Then the peak memory of a verified join of an image of FILES
// files (as many small files as make TOTAL MiB).
//
//   inner_join [--ram DIR] [--disk DIR] [--total MIB] [--part MIB] [--pairs N] [--files N] [--sha256]
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// The list in the image's root, the tool that writes it and the digest alone.
struct ListKind final {
    const char* name;
    const char* tool;
    const char* openssl;
};
constexpr ListKind Md5List{"md5sum.txt", "md5sum", "-md5"};
constexpr ListKind Sha256List{"sha256sum.txt", "sha256sum", "-sha256"};

// A tree of `count` random files making `totalMiB`, its list, the image xorriso makes of it, and that
// image split as 7-Zip splits it; returns the first member.
fs::path makeSplitImage(const fs::path& folder, std::uint64_t totalMiB, std::uint64_t partMiB,
                        std::size_t count, const ListKind& list) {
    const fs::path tree = folder / "tree";
    std::mt19937_64 random(7);
    const std::size_t size = static_cast<std::size_t>((totalMiB << 20) / count);
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path dir = tree / ("d" + std::to_string(i / 1000));
        if (i % 1000 == 0)
            fs::create_directories(dir);
        velkor::bench::fillRandom(bytes, random);
        std::ofstream(dir / ("f" + std::to_string(i) + ".bin"), std::ios::binary)
            .write(bytes.data(), bytes.size());
    }
    run("cd " + quoted(tree) + " && find . -type f ! -name " + list.name + " -print0 | xargs -0 " +
        list.tool + " > " + list.name);
    run("xorriso -as mkisofs -quiet -r -J -V INNER_BENCH -o " + quoted(folder / "whole.iso") + " " +
        quoted(tree));
    fs::remove_all(tree);
    run("cd " + quoted(folder) + " && split -b " + std::to_string(partMiB) +
        "M -d -a 3 --numeric-suffixes=1 whole.iso disc.iso.");
    return folder / "disc.iso.001";
}

// Peak resident memory of the command's process, in MiB.
double peakMiB(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void compare(const char* label, const fs::path& folder, const velkor::bench::PairOptions& options,
             const ListKind& list) {
    const fs::path first = makeSplitImage(folder, options.totalMiB, options.partMiB, 2000, list);
    const fs::path output = folder / "out.iso";
    const std::string join = std::string("'") + VELKOR_JOIN_PATH + "' -q -o " + quoted(output) + " ";
    const std::string inner = join + quoted(first);
    const std::string plain = join + "--no-inner-check " + quoted(first);
    const std::string digest =
        std::string("openssl dgst ") + list.openssl + " " + quoted(folder / "whole.iso") + " > /dev/null";
    const std::string digestName = std::string("openssl dgst ") + list.openssl + ":";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto settle = [&] {
        std::error_code ignored;
        fs::remove(output, ignored);
        ::syncfs(fd);
    };
    std::printf("%s: %s, %llu MiB image of 2000 files and %s, members of %llu MiB, %d pairs\n", label,
                folder.c_str(), static_cast<unsigned long long>(options.totalMiB), list.name,
                static_cast<unsigned long long>(options.partMiB), options.pairs);
    std::fflush(stdout);
    const auto againstPlain =
        velkor::bench::timePairs([&](int) { return inner; }, "inner-checked join", [&](int) { return plain; },
                                 "plain join", options.pairs, 1, settle);
    const auto againstDigest =
        velkor::bench::timePairs([&](int) { return inner; }, "inner-checked join",
                                 [&](int) { return digest; }, digestName.c_str(), options.pairs, 1, settle);
    std::printf("%s: %s\n", label, folder.c_str());
    velkor::bench::printSpread("ratio checked/plain:", againstPlain.ratios, false);
    velkor::bench::printSpread("ratio checked/digest alone:", againstDigest.ratios, false);
    velkor::bench::printSpread("inner-checked join:", againstPlain.left);
    velkor::bench::printSpread("plain join:", againstPlain.right);
    velkor::bench::printSpread(digestName.c_str(), againstDigest.right);
    const double slower = std::max(velkor::bench::spreadOf(againstPlain.right).median,
                                   velkor::bench::spreadOf(againstDigest.right).median);
    std::printf("  checked join median / the slower median of the other two: %.2f\n",
                velkor::bench::spreadOf(againstPlain.left).median / slower);
    std::fflush(stdout);
    ::close(fd);
    fs::remove_all(folder);
}

void peakMemory(const fs::path& folder, std::uint64_t totalMiB, std::size_t files) {
    const fs::path first = makeSplitImage(folder, totalMiB, 200, files, Md5List);
    const double peak =
        peakMiB({VELKOR_JOIN_PATH, "-q", "-o", (folder / "out.iso").string(), first.string()});
    std::printf("peak memory of an inner-checked join, %llu MiB image of %zu files: %.1f MiB\n",
                static_cast<unsigned long long>(totalMiB), files, peak);
    fs::remove_all(folder);
}

} // namespace

int main(int argc, char** argv) {
    std::size_t files = 100000;
    const ListKind* list = &Md5List;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            files = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--sha256") == 0)
            list = &Sha256List;
        else
            rest.push_back(argv[i]);
    }
    const auto options = velkor::bench::parsePairOptions(static_cast<int>(rest.size()), rest.data(),
                                                         {"/dev/shm", "/var/tmp", 2048, 200, 6});
    const std::string name = "velkor-inner-join-bench-" + std::to_string(::getpid());
    if (options.ram != "none")
        compare("RAM", options.ram / name, options, *list);
    if (options.disk != "none")
        compare("Disk", options.disk / name, options, *list);
    if (files > 0)
        peakMemory((options.ram != "none" ? options.ram : options.disk) / name, options.totalMiB, files);
}
