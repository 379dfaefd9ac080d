#pragma once

// Content that the image check recognises as a whole disk image, for tests about anything but the image
// check: a set whose names claim a disc image (a Global Image set, an output named .iso) is not joined
// unasked when its content is none.
#include "temp_dir.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velkor::testing {

// The smallest content markWhole can make whole.
inline constexpr std::size_t WholeDiskMinimum = 1024;

// The fixed VHD footer that, put after `diskSize` bytes, makes them read as a whole disk image (also for
// files too big to hold in memory).
inline std::string wholeDiskFooter(std::uint64_t diskSize) {
    std::string footer(512, '\0');
    footer.replace(0, 8, "conectix");
    const auto putBe32 = [&footer](std::size_t where, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            footer[where + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    putBe32(48, static_cast<std::uint32_t>(diskSize >> 32));
    putBe32(52, static_cast<std::uint32_t>(diskSize));
    putBe32(60, 2); // a fixed disk
    std::uint32_t sum = 0;
    for (unsigned char c : footer)
        sum += c;
    putBe32(64, ~sum);
    return footer;
}

// Makes the last 512 bytes of `bytes` a fixed VHD footer that declares the bytes before it: the whole reads
// as a complete "VHD disk image". `bytes` keeps its size, which must be at least WholeDiskMinimum.
inline std::string markWhole(std::string bytes) {
    if (bytes.size() < WholeDiskMinimum)
        bytes.resize(WholeDiskMinimum, '\0');
    const std::size_t at = bytes.size() - 512;
    bytes.replace(at, 512, wholeDiskFooter(at));
    return bytes;
}

// Random bytes of `size` (at least WholeDiskMinimum) that read as a whole disk image.
inline std::string wholeDiskBytes(std::size_t size, std::uint64_t seed) {
    return markWhole(randomBytes(size, seed));
}

// Parts of these sizes (together at least WholeDiskMinimum) holding random bytes that, joined in this
// order, read as a whole disk image.
inline std::vector<std::string> wholeDiskParts(const std::vector<std::size_t>& sizes, std::uint64_t seed) {
    std::size_t total = 0;
    for (std::size_t size : sizes)
        total += size;
    const std::string whole = wholeDiskBytes(total, seed);
    std::vector<std::string> parts;
    std::size_t offset = 0;
    for (std::size_t size : sizes) {
        parts.push_back(whole.substr(offset, size));
        offset += size;
    }
    return parts;
}

} // namespace velkor::testing
