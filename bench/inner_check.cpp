// Times the check inside an image (InnerCheck, fed as a join feeds it: blocks of 61,440 bytes read from the
// file) against `openssl dgst -md5` of the same file, over an image xorriso makes of a tree of many files
// with the md5sum.txt md5sum writes. Runs alternate, who goes first changing every run; the file is read
// from the page cache by both sides. Also the check's peak memory and, with --files, the memory of an image
// of that many small files.
//
//   inner_check [--dir DIR] [--total MIB] [--runs N] [--files N]
#include "core/verify/inner_check.h"
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velkor::bench::Clock;

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// A tree of `files` files of `fileKiB` each, in folders of 100, and its md5sum.txt; then the image.
fs::path makeImage(const fs::path& folder, std::uint64_t files, std::uint64_t fileKiB) {
    const fs::path tree = folder / "tree";
    std::mt19937_64 random(7);
    std::vector<char> bytes(fileKiB * 1024);
    for (std::uint64_t n = 0; n < files; ++n) {
        const fs::path dir = tree / "pool" / std::to_string(n / 100);
        fs::create_directories(dir);
        velkor::bench::fillRandom(bytes, random);
        std::ofstream(dir / ("package_" + std::to_string(n) + ".deb"), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    run("cd '" + tree.string() +
        "' && find . -type f ! -name md5sum.txt -print0 | xargs -0 md5sum > md5sum.txt");
    const fs::path image = folder / "made.iso";
    run("xorriso -as mkisofs -quiet -r -J -V BENCH -o '" + image.string() + "' '" + tree.string() + "'");
    fs::remove_all(tree);
    return image;
}

// Seconds for the check of `image`, fed in the join's blocks; exits when it does not verify.
double timeCheck(const fs::path& image, std::uint64_t files) {
    const auto start = Clock::now();
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    velkor::InnerCheck check({static_cast<std::int64_t>(fs::file_size(image))});
    std::vector<unsigned char> block(61440);
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;)
        check.feed(block.data(), static_cast<std::size_t>(n));
    ::close(fd);
    const bool failed = check.finish().has_value();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed || check.report().verified != files) {
        std::fprintf(stderr, "the check did not verify %zu files: %zu\n", static_cast<std::size_t>(files),
                     check.report().verified);
        std::exit(1);
    }
    return seconds;
}

double peakMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    fs::path dir = "/dev/shm";
    std::uint64_t totalMiB = 1536, runs = 7, smallFiles = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--dir")
            dir = value;
        else if (option == "--total")
            totalMiB = std::strtoull(value.c_str(), nullptr, 10);
        else if (option == "--runs")
            runs = std::strtoull(value.c_str(), nullptr, 10);
        else if (option == "--files")
            smallFiles = std::strtoull(value.c_str(), nullptr, 10);
    }
    const fs::path folder = dir / ("velkor-inner-bench-" + std::to_string(::getpid()));
    const std::uint64_t files = totalMiB * 4; // of 256 KiB each
    const fs::path image = makeImage(folder, files, 256);
    const double mb = static_cast<double>(fs::file_size(image)) / 1e6;
    std::printf("%s: %.0f MB, %zu files and md5sum.txt, %zu runs\n", image.c_str(), mb,
                static_cast<std::size_t>(files), static_cast<std::size_t>(runs));
    std::vector<double> check, openssl, ratios;
    for (std::uint64_t r = 0; r < runs; ++r) {
        const std::string dgst = "openssl dgst -md5 '" + image.string() + "' > /dev/null";
        double a = 0, b = 0;
        if (r % 2 == 0) {
            a = timeCheck(image, files);
            b = velkor::bench::timed(dgst);
        } else {
            b = velkor::bench::timed(dgst);
            a = timeCheck(image, files);
        }
        check.push_back(mb / a);
        openssl.push_back(mb / b);
        ratios.push_back(b / a);
        std::printf("  run %zu: InnerCheck %.0f MB/s, openssl dgst -md5 %.0f MB/s\n",
                    static_cast<std::size_t>(r + 1), mb / a, mb / b);
    }
    const auto show = [](const char* name, const std::vector<double>& values, const char* unit) {
        const auto s = velkor::bench::spreadOf(values);
        std::printf("  %-26s min %.2f, median %.2f, max %.2f%s\n", name, s.min, s.median, s.max, unit);
    };
    show("InnerCheck:", check, " MB/s");
    show("openssl dgst -md5:", openssl, " MB/s");
    show("speed InnerCheck/openssl:", ratios, "");
    std::printf("  peak memory %.1f MiB\n", peakMiB());
    fs::remove(image);
    if (smallFiles > 0) {
        const fs::path many = makeImage(folder, smallFiles, 1);
        const double before = peakMiB();
        const double seconds = timeCheck(many, smallFiles);
        std::printf("%zu files of 1 KiB: checked in %.2f s, peak memory %.1f MiB (%.1f MiB before)\n",
                    static_cast<std::size_t>(smallFiles), seconds, peakMiB(), before);
    }
    fs::remove_all(folder);
}
