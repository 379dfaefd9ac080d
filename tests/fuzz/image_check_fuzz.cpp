// libFuzzer harness over the image check. Not part of the normal build.
//
// Build and run by hand from the repository root (clang with compiler-rt; on Debian clang and
// libclang-rt-14-dev):
//   clang++ -std=c++20 -g -O1 -I. -Itests/support -fsanitize=fuzzer,address,undefined \
//     -fno-sanitize-recover=undefined tests/fuzz/image_check_fuzz.cpp core/image_check.cpp \
//     core/image_stream.cpp core/image_tables.cpp core/image_udf.cpp core/image_verdict.cpp \
//     core/posix_file.cpp core/text_format.cpp -o /tmp/image_check_fuzz
//   mkdir -p /tmp/image_check_corpus && TMPDIR=/dev/shm /tmp/image_check_fuzz -max_len=200000 -timeout=5 \
//     -max_total_time=300 /tmp/image_check_corpus
// or configure with -DVELKOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ and build the target image_check_fuzz.
//
// Input: byte 0 holds flags, bytes 1-4 a number N, the rest is data.
//   bit 0: two parts, split at N modulo the size + 1;
//   bit 1: the data starts at sector 16, after a system area of zeros, so that short inputs reach the
//          descriptors;
//   bit 2: the data are patches (3-byte offset, 1-byte length, bytes) over an image that holds every
//          structure the check reads (an ISO 9660/UDF volume with El Torito, an Apple partition map, MBR
//          and GPT, see crafted::everything()), so that mutations start deep inside them;
//   bit 3: with bit 2, the checksums and CRCs of the GPT headers and entries, the UDF descriptor tags and the
//          El Torito catalog are made right again after patching, so that the fields behind them are reached;
//   bit 4: many parts, of N modulo 4096 + 1 bytes each, at most 512 of them.
// The archive and disk formats (7z, zip, tar, xz, squashfs, VHD, UDF on write-once media) are reached from
// seeds that real tools make: scripts/fuzz-image-readers.sh makes one corpus for each and runs this
// harness on each in turn.
#include "core/image/image_check.h"
#include "crafted_images.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace crafted = velkor::crafted;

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

void writeWhole(const std::string& path, const char* data, std::size_t size) {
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

std::uint32_t le32(const std::string& image, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(image[at + i]);
    return value;
}

// The GPT header at `at` and the entries it names get their CRCs back.
void fixGpt(std::string& image, std::size_t at) {
    if (at + 512 > image.size() || image.compare(at, 8, "EFI PART") != 0)
        return;
    const std::uint64_t entriesLba = le32(image, at + 72) | std::uint64_t(le32(image, at + 76)) << 32;
    const std::uint64_t bytes = std::uint64_t(le32(image, at + 80)) * le32(image, at + 84);
    if (bytes <= 65536 && entriesLba < image.size() / 512 && entriesLba * 512 + bytes <= image.size())
        crafted::put32le(
            image, at + 88,
            crafted::crc32(std::string_view(image).substr(entriesLba * 512, std::size_t(bytes))));
    const std::uint32_t headerSize = std::min<std::uint32_t>(le32(image, at + 12), 512);
    crafted::put32le(image, at + 16, 0);
    crafted::put32le(image, at + 16, crafted::crc32(std::string_view(image).substr(at, headerSize)));
}

void fixChecksums(std::string& image) {
    fixGpt(image, 512);
    fixGpt(image, image.size() / 512 * 512 - 512);
    for (const std::size_t block : {256, 32, 33, 34, 48, 49, 50, int(crafted::EverythingBlocks) - 1}) {
        const std::size_t at = block * crafted::Block;
        if (at + crafted::Block > image.size())
            continue;
        const auto id = static_cast<std::uint16_t>(le32(image, at) & 0xFFFF);
        const auto crcLength =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(le32(image, at + 8) >> 16, 496));
        crafted::putUdfTag(image, at, id, le32(image, at + 12), crcLength);
    }
    const std::size_t catalog = 22 * crafted::Block;
    if (catalog + crafted::Block <= image.size()) {
        crafted::put16le(image, catalog + 28, 0);
        unsigned sum = 0;
        for (int i = 0; i < 32; i += 2)
            sum += static_cast<unsigned char>(image[catalog + i]) |
                   static_cast<unsigned char>(image[catalog + i + 1]) << 8;
        crafted::put16le(image, catalog + 28, static_cast<std::uint16_t>(0x10000 - (sum & 0xFFFF)));
    }
}

std::string patched(const std::uint8_t* data, std::size_t size, bool fix) {
    static const std::string everything = crafted::everything();
    std::string image = everything;
    for (std::size_t i = 0; i + 4 <= size;) {
        const std::size_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % image.size();
        const std::size_t length = std::min<std::size_t>(data[i + 3], size - i - 4);
        i += 4;
        for (std::size_t k = 0; k < length && at + k < image.size(); ++k)
            image[at + k] = static_cast<char>(data[i + k]);
        i += length;
    }
    if (fix)
        fixChecksums(image);
    return image;
}

bool recognised(velkor::ImageKind kind) {
    return kind != velkor::ImageKind::NotRecognised && kind != velkor::ImageKind::Unreadable;
}

// What every answer must satisfy, however hostile the bytes.
void checkAnswer(const velkor::ImageInfo& info, std::int64_t held) {
    using namespace velkor;
    if (info.reads.bytesRead > MaxCheckReadBytes)
        std::abort();
    const bool volume = info.kind == ImageKind::Iso9660 || info.kind == ImageKind::Udf;
    if (info.kind == ImageKind::Iso9660 && info.damage.empty()) {
        const bool sizeKnown = info.blockSize == 512 || info.blockSize == 1024 || info.blockSize == 2048;
        if (!sizeKnown || std::int64_t(info.volumeBlocks) * info.blockSize < 17 * DescriptorSectorSize)
            std::abort();
    }
    if (volume && info.damage.empty() && info.ends.empty())
        std::abort();
    if (recognised(info.kind)) {
        if (info.volumeId.size() > 128)
            std::abort();
        for (char c : info.volumeId)
            if (c < 0x20 || c > 0x7e)
                std::abort();
        std::int64_t largest = 0;
        for (const DeclaredEnd& end : info.ends) {
            if (end.start < 0 || end.end < end.start)
                std::abort();
            largest = std::max(largest, end.end);
        }
        if (largest != info.declaredSize)
            std::abort();
    } else if (info.reason.empty()) {
        std::abort();
    }
    const ImageVerdict verdict = judgeImage(info, held);
    if ((verdict.state == Completeness::Short) != (verdict.missingBytes > 0) ||
        (verdict.state == Completeness::Short && verdict.missingBytes != verdict.declaredSize - held) ||
        (verdict.state == Completeness::Complete && verdict.declaredSize > held) ||
        (verdict.state == Completeness::Complete && !info.damage.empty()))
        std::abort();
    if (verdictText(verdict, ",").empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    const std::uint8_t flags = data[0];
    std::uint32_t number = 0;
    std::memcpy(&number, data + 1, 4);
    std::string image;
    if (flags & 4) {
        image = patched(data + 5, size - 5, flags & 8);
    } else {
        if (flags & 2)
            image.assign(std::size_t(velkor::FirstDescriptorSector * velkor::DescriptorSectorSize), '\0');
        image.append(reinterpret_cast<const char*>(data + 5), size - 5);
    }

    std::vector<std::size_t> cuts;
    if (flags & 16) {
        const std::size_t part = std::max<std::size_t>(number % 4096 + 1, image.size() / 512 + 1);
        for (std::size_t at = part; at < image.size(); at += part)
            cuts.push_back(at);
    } else if (flags & 1) {
        cuts.push_back(number % (image.size() + 1));
    }
    cuts.push_back(image.size());
    std::vector<std::string> files;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        files.push_back(folder() + "/part" + std::to_string(files.size()));
        writeWhole(files.back(), image.data() + from, cut - from);
        from = cut;
    }
    checkAnswer(velkor::inspectImage(files), static_cast<std::int64_t>(image.size()));
    if (const auto reason = velkor::separateArchives(files); reason && reason->empty())
        std::abort();
    for (const std::string& file : files)
        ::unlink(file.c_str());
    return 0;
}
