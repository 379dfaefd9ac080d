// What the image check costs: the bytes it reads whatever an image declares, and the time it takes on a
// Global Image set of 10,000 parts.
//
//   build/image_check [FOLDER [RUNS]]   (FOLDER: where the set is written, /var/tmp by default; RUNS: 15)
//
// Prints, for images crafted to make each structure's reader go as far as it may, the bytes read and the
// files opened; then the time to check the 10,000-part set (min, median, max over RUNS runs, the first
// run after the set was written included), and says whether every read stayed within MaxCheckReadBytes.
#include "core/image/image_check.h"
#include "core/base/text_format.h"
#include "crafted_images.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace crafted = velkor::crafted;
using velkor::ImageInfo;

namespace {

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Images that make the readers go as far as each may.
struct Hostile {
    const char* name;
    std::function<std::string()> make;
};

std::string hostileIsoScan() {
    // Supplementary descriptors up to the end of the scan, the terminator never reached.
    std::string extra;
    for (int i = 0; i < 70; ++i)
        extra += crafted::descriptor(2);
    return crafted::isoVolume(400, "SCAN", extra);
}

// A volume descriptor sequence of `count` unallocated space descriptors from block `first` (no partition,
// no terminator), then a partition descriptor.
void putLongSequence(std::string& image, std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t block = first; block < first + count; ++block)
        crafted::putUdfTag(image, std::size_t(block) * crafted::Block, 7, block);
    const std::size_t partition = std::size_t(first + count) * crafted::Block;
    crafted::put32le(image, partition + 188, 257);
    crafted::put32le(image, partition + 192, 30);
    crafted::putUdfTag(image, partition, 5, first + count);
}

// Main and reserve sequences read as far as may be (the main one holds no partition, so the reserve one
// is read too), and no closing anchor anywhere it is looked for.
void putLongUdf(std::string& image) {
    crafted::UdfLayout udf;
    udf.mainAt = 100;
    udf.mainBlocks = 64;
    udf.reserveAt = 170;
    udf.reserveBlocks = 64;
    crafted::putUdfAnchor(image, 256, udf);
    putLongSequence(image, 100, 64);
    putLongSequence(image, 170, 31);
}

std::string hostileTables() {
    // A GPT array as large as is read (248 entries), an Apple map that says it has 100,000 entries, an El
    // Torito catalog, and the longest UDF reading.
    std::string image = crafted::isoVolume(600, "TABLES", crafted::bootRecord(22), crafted::udfRecognition());
    crafted::putBootCatalog(image, 22, {{0, 4, 30}, {0, 40, 300}});
    crafted::GptLayout gpt;
    gpt.backupLba = 600 * 4 - 1;
    gpt.entryCount = 248;
    gpt.entriesLba = 136;
    gpt.partitions = {{64, 1199}, {1200, 1279}};
    crafted::putGpt(image, gpt);
    crafted::putAppleMap(image, 2048, std::vector<std::pair<std::uint32_t, std::uint32_t>>(15, {1, 1}),
                         100000);
    putLongUdf(image);
    return image;
}

std::string hostileUdf() {
    std::string image(16 * crafted::Block, '\0');
    image += crafted::udfRecognition();
    putLongUdf(image);
    image.resize(4 << 20, '\0');
    return image;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? argv[1] : "/var/tmp";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const fs::path folder = base / ("velkor-image-check-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    bool withinBound = true;

    std::printf("Bytes read by one check (bound %lld):\n", static_cast<long long>(velkor::MaxCheckReadBytes));
    const Hostile hostile[] = {
        {"everything() (all structures, well formed)", crafted::everything},
        {"ISO 9660 descriptors without a terminator", hostileIsoScan},
        {"GPT of 248 entries, Apple map of 100,000, two long UDF sequences", hostileTables},
        {"UDF alone, two long sequences, no closing anchor", hostileUdf}};
    for (const Hostile& h : hostile) {
        writeFile(folder / "hostile.iso", h.make());
        const ImageInfo info = velkor::inspectImage({(folder / "hostile.iso").string()});
        withinBound = withinBound && info.reads.bytesRead <= velkor::MaxCheckReadBytes;
        std::printf("  %-62s %7lld bytes, %zu file(s) opened: %s\n", h.name,
                    static_cast<long long>(info.reads.bytesRead), info.reads.filesOpened,
                    velkor::verdictText(velkor::judgeImage(info, info.dataBytes), ",").c_str());
    }

    // A set of 10,000 parts: the image crafted with every structure, cut into parts of 70 bytes or so.
    const std::string image = crafted::everything();
    constexpr std::size_t Parts = 10000;
    std::vector<std::string> files;
    const std::size_t each = image.size() / Parts;
    for (std::size_t n = 0; n < Parts; ++n) {
        files.push_back((folder / ("disc (1" + std::to_string(n + 1) + ").gi")).string());
        const std::size_t from = n * each;
        writeFile(files.back(),
                  std::string_view(image).substr(from, n + 1 == Parts ? std::string::npos : each));
    }
    std::vector<double> times;
    ImageInfo info;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        info = velkor::inspectImage(files);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    withinBound = withinBound && info.reads.bytesRead <= velkor::MaxCheckReadBytes;
    std::printf("A set of %zu parts in %s (%s):\n  %s\n", Parts, folder.c_str(),
                velkor::byteCountText(static_cast<std::int64_t>(image.size()), ",").c_str(),
                velkor::verdictText(velkor::judgeImage(info, info.dataBytes), ",").c_str());
    std::printf(
        "  check (%d runs): min %.1f ms, median %.1f ms, max %.1f ms; %lld bytes read, %zu files opened\n",
        runs, *std::min_element(times.begin(), times.end()), median(times),
        *std::max_element(times.begin(), times.end()), static_cast<long long>(info.reads.bytesRead),
        info.reads.filesOpened);
    std::printf("every check within %lld bytes: %s\n", static_cast<long long>(velkor::MaxCheckReadBytes),
                withinBound ? "ok" : "NO");
    fs::remove_all(folder);
    return withinBound ? 0 : 1;
}
