#pragma once

// Images put together byte by byte, for the structures no tool here makes in every shape: an ISO 9660
// volume, MBR entries, a GPT with its CRCs, an Apple partition map, an El Torito catalog, UDF descriptors
// with their checksums. Used by the tests, the fuzz harness and the benchmark; each writer sets exactly the
// fields the image check reads, so that a test can then break one of them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkor::crafted {

inline constexpr std::size_t Block = 2048;
inline constexpr std::size_t Lba = 512;

inline void grow(std::string& image, std::size_t size) {
    if (image.size() < size)
        image.resize(size, '\0');
}
inline void put16le(std::string& image, std::size_t at, std::uint16_t value) {
    grow(image, at + 2);
    for (int i = 0; i < 2; ++i)
        image[at + i] = static_cast<char>(value >> (8 * i));
}
inline void put32le(std::string& image, std::size_t at, std::uint32_t value) {
    grow(image, at + 4);
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<char>(value >> (8 * i));
}
inline void put64le(std::string& image, std::size_t at, std::uint64_t value) {
    put32le(image, at, static_cast<std::uint32_t>(value));
    put32le(image, at + 4, static_cast<std::uint32_t>(value >> 32));
}
inline void put16be(std::string& image, std::size_t at, std::uint16_t value) {
    grow(image, at + 2);
    image[at] = static_cast<char>(value >> 8);
    image[at + 1] = static_cast<char>(value);
}
inline void put32be(std::string& image, std::size_t at, std::uint32_t value) {
    grow(image, at + 4);
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<char>(value >> (8 * (3 - i)));
}
inline void putBytes(std::string& image, std::size_t at, std::string_view bytes) {
    grow(image, at + bytes.size());
    image.replace(at, bytes.size(), bytes);
}

inline std::uint32_t crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

inline std::uint16_t crc16(std::string_view data) {
    std::uint16_t crc = 0;
    for (unsigned char byte : data) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int k = 0; k < 8; ++k)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// ---- ISO 9660 ----

// A volume descriptor: type, identifier, version 1.
inline std::string descriptor(unsigned char type, std::string_view id = "CD001") {
    std::string sector(Block, '\0');
    sector[0] = static_cast<char>(type);
    sector.replace(1, 5, id);
    sector[6] = 1;
    return sector;
}

// El Torito's boot record, pointing to the catalog at `catalogSector`.
inline std::string bootRecord(std::uint32_t catalogSector) {
    std::string sector = descriptor(0);
    sector.replace(7, 23, "EL TORITO SPECIFICATION");
    put32le(sector, 71, catalogSector);
    return sector;
}

// A system area of zeros, a primary volume descriptor of `blocks` blocks of 2048 bytes labelled `label`,
// `extra` descriptors, the terminator, then `after` (a UDF recognition sequence, say), up to the size the
// volume declares.
inline std::string isoVolume(std::uint32_t blocks, std::string_view label = "CRAFTED",
                             const std::string& extra = {}, const std::string& after = {}) {
    std::string image(16 * Block, '\0');
    std::string primary = descriptor(1);
    primary.replace(40, 32, std::string(32, ' '));
    primary.replace(40, label.size(), label);
    for (int i = 0; i < 4; ++i)
        primary[80 + i] = primary[87 - i] = static_cast<char>(blocks >> (8 * i));
    primary[128] = primary[131] = 0x00;
    primary[129] = primary[130] = 0x08;
    image += primary + extra + descriptor(255) + after;
    grow(image, std::size_t(blocks) * Block);
    return image;
}

inline std::string udfRecognition() {
    return descriptor(0, "BEA01") + descriptor(0, "NSR02") + descriptor(0, "TEA01");
}

// ---- Partition tables ----

inline void putMbrEntry(std::string& image, int index, unsigned char status, unsigned char type,
                        std::uint32_t start, std::uint32_t count) {
    const std::size_t at = 446 + 16 * std::size_t(index);
    grow(image, Lba);
    image[at] = static_cast<char>(status);
    image[at + 4] = static_cast<char>(type);
    put32le(image, at + 8, start);
    put32le(image, at + 12, count);
    image[510] = 0x55;
    image[511] = static_cast<char>(0xAA);
}

struct GptLayout final {
    std::uint64_t backupLba = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> partitions; // first and last sector
    std::uint32_t entryCount = 128;
    std::uint64_t entriesLba = 2;
    bool withBackup = true;
};

inline std::string gptHeader(std::uint64_t my, std::uint64_t alternate, std::uint64_t firstUsable,
                             std::uint64_t lastUsable, std::uint64_t entriesLba, std::uint32_t count,
                             std::uint32_t entriesCrc) {
    std::string header(Lba, '\0');
    header.replace(0, 8, "EFI PART");
    put32le(header, 8, 0x00010000);
    put32le(header, 12, 92);
    put64le(header, 24, my);
    put64le(header, 32, alternate);
    put64le(header, 40, firstUsable);
    put64le(header, 48, lastUsable);
    std::fill_n(header.begin() + 56, 16, static_cast<char>(0xAB));
    put64le(header, 72, entriesLba);
    put32le(header, 80, count);
    put32le(header, 84, 128);
    put32le(header, 88, entriesCrc);
    put32le(header, 16, crc32(std::string_view(header).substr(0, 92)));
    return header;
}

// A GPT with its protective MBR: primary header at sector 1, entries at `entriesLba`, and (unless left out)
// the backup entries and header in the last sectors, the header at `backupLba`.
inline void putGpt(std::string& image, const GptLayout& layout) {
    std::string entries(std::size_t(layout.entryCount) * 128, '\0');
    for (std::size_t i = 0; i < layout.partitions.size(); ++i) {
        std::fill_n(entries.begin() + std::ptrdiff_t(i * 128), 16, static_cast<char>(0x11 * (i + 1)));
        std::fill_n(entries.begin() + std::ptrdiff_t(i * 128 + 16), 16, static_cast<char>(0x21 + i));
        put64le(entries, i * 128 + 32, layout.partitions[i].first);
        put64le(entries, i * 128 + 40, layout.partitions[i].second);
    }
    const std::uint64_t sectors = (entries.size() + Lba - 1) / Lba;
    const std::uint64_t firstUsable = layout.entriesLba + sectors;
    const std::uint64_t lastUsable = layout.backupLba - sectors - 1;
    const std::uint32_t entriesCrc = crc32(entries);
    putBytes(image, Lba,
             gptHeader(1, layout.backupLba, firstUsable, lastUsable, layout.entriesLba, layout.entryCount,
                       entriesCrc));
    putBytes(image, layout.entriesLba * Lba, entries);
    if (layout.withBackup) {
        putBytes(image, (lastUsable + 1) * Lba, entries);
        putBytes(image, layout.backupLba * Lba,
                 gptHeader(layout.backupLba, 1, firstUsable, lastUsable, lastUsable + 1, layout.entryCount,
                           entriesCrc));
    }
    putMbrEntry(image, 0, 0x00, 0xEE, 1,
                static_cast<std::uint32_t>(std::min<std::uint64_t>(layout.backupLba, 0xFFFFFFFFu)));
}

// An Apple partition map of `blockSize`: its driver descriptor in sector 0, and one entry per partition
// (start and count in blocks) from block 1; `mapCount` is what every entry says the map holds.
inline void putAppleMap(std::string& image, std::uint16_t blockSize,
                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& partitions,
                        std::uint32_t mapCount = 0) {
    grow(image, Lba);
    image[0] = 'E';
    image[1] = 'R';
    put16be(image, 2, blockSize);
    for (std::size_t n = 1; n <= partitions.size(); ++n) {
        const std::size_t at = n * blockSize;
        putBytes(image, at, "PM");
        put32be(image, at + 4, mapCount ? mapCount : std::uint32_t(partitions.size()));
        put32be(image, at + 8, partitions[n - 1].first);
        put32be(image, at + 12, partitions[n - 1].second);
    }
}

struct BootEntry final {
    unsigned char media = 0; // 0 no emulation, 1-3 floppies, 4 hard disk
    std::uint16_t count = 4; // 512-byte sectors to load
    std::uint32_t rba = 0;   // 2048-byte sector of the image
};

// An El Torito catalog at `sector`: the validation entry, the initial entry, then one last section with the
// other entries.
inline void putBootCatalog(std::string& image, std::uint32_t sector, const std::vector<BootEntry>& entries) {
    std::string catalog(Block, '\0');
    catalog[0] = 1;
    catalog[30] = 0x55;
    catalog[31] = static_cast<char>(0xAA);
    unsigned sum = 0;
    for (int i = 0; i < 32; i += 2)
        sum += static_cast<unsigned char>(catalog[i]) | static_cast<unsigned char>(catalog[i + 1]) << 8;
    put16le(catalog, 28, static_cast<std::uint16_t>(0x10000 - (sum & 0xFFFF)));
    const auto putEntry = [&catalog](std::size_t at, const BootEntry& entry) {
        catalog[at] = static_cast<char>(0x88);
        catalog[at + 1] = static_cast<char>(entry.media);
        put16le(catalog, at + 6, entry.count);
        put32le(catalog, at + 8, entry.rba);
    };
    if (entries.empty())
        return;
    putEntry(32, entries[0]);
    if (entries.size() > 1) {
        catalog[64] = static_cast<char>(0x91);
        catalog[65] = static_cast<char>(0xEF);
        put16le(catalog, 66, static_cast<std::uint16_t>(entries.size() - 1));
        for (std::size_t i = 1; i < entries.size() && 64 + 32 * (i + 1) <= Block; ++i)
            putEntry(64 + 32 * i, entries[i]);
    }
    putBytes(image, std::size_t(sector) * Block, catalog);
}

// ---- UDF ----

// Sets a UDF descriptor tag at byte `at`: identifier, version 2, location, and the checksum and CRC over the
// `crcLength` bytes after the tag.
inline void putUdfTag(std::string& image, std::size_t at, std::uint16_t id, std::uint32_t location,
                      std::uint16_t crcLength = 496) {
    grow(image, at + 16 + crcLength);
    put16le(image, at, id);
    put16le(image, at + 2, 2);
    put16le(image, at + 6, 1);
    put16le(image, at + 8, crc16(std::string_view(image).substr(at + 16, crcLength)));
    put16le(image, at + 10, crcLength);
    put32le(image, at + 12, location);
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
        sum += i == 4 ? 0 : static_cast<unsigned char>(image[at + i]);
    image[at + 4] = static_cast<char>(sum);
}

struct UdfLayout final {
    std::uint32_t mainAt = 32;
    std::uint32_t mainBlocks = 16;
    std::uint32_t reserveAt = 48;
    std::uint32_t reserveBlocks = 16;
    std::uint32_t partitionStart = 257;
    std::uint32_t partitionLength = 30;
    std::string label = "CRAFTED UDF";
    // The block of the closing anchor; 0 for none.
    std::uint32_t closingAnchor = 0;
};

inline void putUdfAnchor(std::string& image, std::uint32_t block, const UdfLayout& layout) {
    const std::size_t at = std::size_t(block) * Block;
    grow(image, at + Block);
    std::fill_n(image.begin() + std::ptrdiff_t(at), Lba, '\0');
    put32le(image, at + 16, layout.mainBlocks * std::uint32_t(Block));
    put32le(image, at + 20, layout.mainAt);
    put32le(image, at + 24, layout.reserveBlocks * std::uint32_t(Block));
    put32le(image, at + 28, layout.reserveAt);
    putUdfTag(image, at, 2, block);
}

// A volume descriptor sequence at `first`: the partition descriptor, the logical volume descriptor with
// its label, and the terminator.
inline void putUdfSequence(std::string& image, std::uint32_t first, const UdfLayout& layout) {
    const std::size_t partition = std::size_t(first) * Block;
    grow(image, partition + 3 * Block);
    put32le(image, partition + 188, layout.partitionStart);
    put32le(image, partition + 192, layout.partitionLength);
    putUdfTag(image, partition, 5, first);
    const std::size_t logical = partition + Block;
    image[logical + 84] = 8;
    putBytes(image, logical + 85, layout.label);
    image[logical + 84 + 127] = static_cast<char>(layout.label.size() + 1);
    put32le(image, logical + 212, std::uint32_t(Block));
    putUdfTag(image, logical, 6, first + 1);
    putUdfTag(image, logical + Block, 8, first + 2);
}

// The anchor at 256, both sequences and, where asked, the closing anchor; blocks of 2048 bytes.
inline void putUdf(std::string& image, const UdfLayout& layout) {
    putUdfAnchor(image, 256, layout);
    putUdfSequence(image, layout.mainAt, layout);
    putUdfSequence(image, layout.reserveAt, layout);
    if (layout.closingAnchor)
        putUdfAnchor(image, layout.closingAnchor, layout);
}

// ---- All of them in one image ----

// An ISO 9660/UDF volume of 300 blocks with an El Torito catalog (its second boot image past the volume),
// an Apple partition map, an MBR and a GPT whose second partition lies past the volume, and at the very
// end, in block 339, both the UDF closing anchor and (in its last 512 bytes) the GPT backup header.
inline constexpr std::size_t EverythingBlocks = 340;
inline std::string everything() {
    std::string image = isoVolume(300, "EVERYTHING", bootRecord(22), udfRecognition());
    putBootCatalog(image, 22, {{0, 4, 30}, {0, 40, 300}});
    putAppleMap(image, 2048, {{1, 3}, {16, 284}, {300, 20}});
    UdfLayout udf;
    udf.partitionLength = 40;
    udf.closingAnchor = EverythingBlocks - 1;
    putUdf(image, udf);
    GptLayout gpt;
    gpt.backupLba = EverythingBlocks * 4 - 1;
    gpt.entryCount = 4;
    gpt.entriesLba = 32;
    gpt.partitions = {{64, 1199}, {1200, 1279}};
    putGpt(image, gpt);
    putMbrEntry(image, 1, 0x00, 0xEF, 1200, 80);
    grow(image, EverythingBlocks * Block);
    return image;
}

} // namespace velkor::crafted
