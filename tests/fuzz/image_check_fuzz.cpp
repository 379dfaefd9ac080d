// libFuzzer harness over the reader of the image's declared size. Not part of the normal build.
//
// Build and run by hand from the repository root (clang with compiler-rt; on Debian clang and
// libclang-rt-14-dev):
//   clang++ -std=c++20 -g -O1 -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
//     tests/fuzz/image_check_fuzz.cpp core/image_check.cpp core/posix_file.cpp core/text_format.cpp \
//     -o /tmp/image_check_fuzz
//   mkdir -p /tmp/image_check_corpus && /tmp/image_check_fuzz -max_len=200000 -max_total_time=300 \
//     /tmp/image_check_corpus
// or configure with -DVELKOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ and build the target image_check_fuzz.
//
// Input: byte 0 holds flags (bit 0: two parts instead of one; bit 1: the data starts at sector 16, after a
// system area of zeros, so that short inputs reach the descriptors), bytes 1-4 the split point (taken
// modulo the data size + 1), the rest is the image data.
#include "core/image_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string& folder() {
    static const std::string made = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velkor-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return made;
}

void writeWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        std::abort();
}

// What every answer must satisfy, however hostile the bytes.
void checkAnswer(const velkor::ImageInfo& info, std::int64_t held) {
    using velkor::ImageKind;
    if (info.kind == ImageKind::Iso9660) {
        const bool sizeKnown = info.blockSize == 512 || info.blockSize == 1024 || info.blockSize == 2048;
        if (!sizeKnown || info.declaredSize != std::int64_t(info.volumeBlocks) * info.blockSize ||
            info.declaredSize < 17 * velkor::DescriptorSectorSize || info.volumeId.size() > 32)
            std::abort();
        for (char c : info.volumeId)
            if (c < 0x20 || c > 0x7e)
                std::abort();
    } else if (info.reason.empty()) {
        std::abort();
    }
    const auto missing = velkor::missingBytes(info, held);
    if (missing && (*missing <= 0 || *missing != info.declaredSize - held))
        std::abort();
    if (velkor::imageVerdictText(info, held, ",").empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    const std::uint8_t flags = data[0];
    std::uint32_t splitAt = 0;
    std::memcpy(&splitAt, data + 1, 4);
    std::vector<std::uint8_t> image;
    if (flags & 2)
        image.assign(std::size_t(velkor::FirstDescriptorSector * velkor::DescriptorSectorSize), 0);
    image.insert(image.end(), data + 5, data + size);

    std::vector<std::string> files{folder() + "/part1"};
    if (flags & 1) {
        const std::size_t cut = splitAt % (image.size() + 1);
        files.push_back(folder() + "/part2");
        writeWhole(files[0], image.data(), cut);
        writeWhole(files[1], image.data() + cut, image.size() - cut);
    } else {
        writeWhole(files[0], image.data(), image.size());
    }
    checkAnswer(velkor::inspectImage(files), static_cast<std::int64_t>(image.size()));
    return 0;
}
