// The partition tables that say where an image ends: the MBR (an isohybrid image's partition covers its
// padding to a megabyte boundary; an appended partition lies past the ISO 9660 volume), the GPT and its
// backup header, the Apple partition map, and the El Torito boot images.
#include "core/image/image_structures.h"

#include <algorithm>
#include <array>
#include <zlib.h>

namespace velkor::image {

// uInt holds any size a header or table read here can have.
std::uint32_t crc32(const unsigned char* data, std::size_t size) {
    return static_cast<std::uint32_t>(::crc32(0L, data, static_cast<uInt>(size)));
}

namespace {

// MBR and GPT count in 512-byte sectors, whatever the image's own block size.
constexpr std::int64_t LbaSize = 512;
// No GPT position is believed past 2^40 sectors (512 TiB): no disc or disk image comes near, and every
// byte count made from one stays far from overflow.
constexpr std::uint64_t MaxGptSectors = std::uint64_t(1) << 40;

struct MbrEntry final {
    unsigned number = 0;
    std::uint8_t type = 0;
    std::uint32_t start = 0;
    std::uint32_t count = 0;
};

constexpr std::uint8_t ProtectiveType = 0xEE;

// The used primary entries of a classic MBR, when the sector is one: 0x55AA at its end, and every used
// entry with a boot flag of 0x00 or 0x80 (boot code in a sector that only looks like an MBR fails this).
std::optional<std::vector<MbrEntry>> mbrEntries(const std::vector<unsigned char>& sector) {
    if (sector[510] != 0x55 || sector[511] != 0xAA)
        return std::nullopt;
    std::vector<MbrEntry> entries;
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned char* entry = sector.data() + 446 + 16 * i;
        const MbrEntry read{i + 1, entry[4], le32(entry + 8), le32(entry + 12)};
        if (read.count == 0)
            continue;
        if (entry[0] != 0x00 && entry[0] != 0x80)
            return std::nullopt;
        entries.push_back(read);
    }
    return entries;
}

struct GptHeader final {
    std::uint64_t myLba = 0;
    std::uint64_t alternateLba = 0;
    std::uint64_t firstUsable = 0;
    std::uint64_t lastUsable = 0;
    std::array<unsigned char, 16> diskGuid{};
    std::uint64_t entriesLba = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t entrySize = 0;
    std::uint32_t entriesCrc = 0;
    std::uint64_t entrySectors() const {
        return (std::uint64_t(entryCount) * entrySize + LbaSize - 1) / LbaSize;
    }
};

// A GPT header that says it lies at `lba` and whose fields agree with one another and with its CRC.
std::optional<GptHeader> gptHeader(std::vector<unsigned char> sector, std::uint64_t lba) {
    static constexpr unsigned char signature[] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
    if (!std::equal(std::begin(signature), std::end(signature), sector.begin()))
        return std::nullopt;
    const std::uint32_t headerSize = le32(&sector[12]);
    if (headerSize < 92 || headerSize > LbaSize)
        return std::nullopt;
    const std::uint32_t crc = le32(&sector[16]);
    std::fill_n(sector.begin() + 16, 4, 0);
    if (crc32(sector.data(), headerSize) != crc)
        return std::nullopt;
    GptHeader header;
    header.myLba = le64(&sector[24]);
    header.alternateLba = le64(&sector[32]);
    header.firstUsable = le64(&sector[40]);
    header.lastUsable = le64(&sector[48]);
    std::copy_n(sector.begin() + 56, 16, header.diskGuid.begin());
    header.entriesLba = le64(&sector[72]);
    header.entryCount = le32(&sector[80]);
    header.entrySize = le32(&sector[84]);
    header.entriesCrc = le32(&sector[88]);
    const bool primary = header.myLba == 1;
    const std::uint64_t entriesEnd = header.entriesLba + header.entrySectors();
    const bool sane = header.myLba == lba && header.alternateLba < MaxGptSectors &&
                      header.myLba < MaxGptSectors && header.entriesLba < MaxGptSectors &&
                      header.entrySize >= 128 && header.entrySize % 8 == 0 && header.entrySize <= 4096 &&
                      header.entryCount >= 1 && header.entryCount <= 65536 &&
                      header.firstUsable <= header.lastUsable && header.entriesLba >= 2 &&
                      (primary ? header.alternateLba > header.lastUsable && entriesEnd <= header.firstUsable
                               : header.alternateLba == 1 && header.entriesLba > header.lastUsable &&
                                     entriesEnd <= header.myLba);
    if (!sane)
        return std::nullopt;
    return header;
}

void readGptEntries(ImageStream& stream, const GptHeader& header, ImageInfo& info) {
    const std::int64_t bytes = std::int64_t(header.entryCount) * header.entrySize;
    // A larger array is possible but unheard of; the backup header alone still says where the image ends.
    if (bytes > MaxGptEntryBytes)
        return;
    const auto entries =
        stream.read(static_cast<std::int64_t>(header.entriesLba) * LbaSize, static_cast<std::size_t>(bytes));
    if (!entries || crc32(entries->data(), entries->size()) != header.entriesCrc)
        return;
    for (std::uint32_t i = 0; i < header.entryCount; ++i) {
        const unsigned char* entry = entries->data() + std::size_t(i) * header.entrySize;
        if (std::all_of(entry, entry + 16, [](unsigned char c) { return c == 0; }))
            continue;
        const std::uint64_t first = le64(entry + 32);
        const std::uint64_t last = le64(entry + 40);
        // xorriso lets a partition start at sector 0, over the GPT itself, to cover the ISO 9660 volume;
        // only its end must lie where partitions may.
        if (first > last || last > header.lastUsable)
            continue;
        addEnd(info, EndSource::GptPartition, i + 1, static_cast<std::int64_t>(first) * LbaSize,
               static_cast<std::int64_t>(last + 1) * LbaSize);
    }
}

// The GPT whose primary header is at sector 1; true when it is believed. Its backup header is looked for
// at the sector the primary one names, which is the last sector of the image.
bool readGpt(ImageStream& stream, ImageInfo& info) {
    const auto sector = stream.read(LbaSize, LbaSize);
    if (!sector)
        return false;
    const auto header = gptHeader(*sector, 1);
    if (!header)
        return false;
    info.gpt = true;
    readGptEntries(stream, *header, info);
    const auto backupAt = static_cast<std::int64_t>(header->alternateLba) * LbaSize;
    addEnd(info, EndSource::GptBackupHeader, 0, backupAt, backupAt + LbaSize);
    if (backupAt + LbaSize > stream.size())
        return true; // the data ends first: a short image, said as such
    const auto backupSector = stream.read(backupAt, LbaSize);
    const auto backup = backupSector ? gptHeader(*backupSector, header->alternateLba) : std::nullopt;
    if (backup && backup->diskGuid == header->diskGuid && backup->lastUsable == header->lastUsable)
        info.ends.back().found = true;
    else
        info.missingMarks.push_back({EndSource::GptBackupHeader, backupAt});
    return true;
}

void readMbr(const std::vector<unsigned char>& sector, bool gptBelieved, ImageInfo& info) {
    const auto entries = mbrEntries(sector);
    if (!entries)
        return;
    for (const MbrEntry& entry : *entries) {
        // GPT's protective entry speaks for the GPT, which says it better; the largest count there is
        // means "as large as can be said", not a size.
        if ((entry.type == ProtectiveType && gptBelieved) || entry.count == 0xFFFFFFFFu)
            continue;
        if (entry.type != ProtectiveType)
            info.mbr = true;
        addEnd(info, EndSource::MbrPartition, entry.number, std::int64_t(entry.start) * LbaSize,
               (std::int64_t(entry.start) + entry.count) * LbaSize);
    }
}

void readAppleMap(ImageStream& stream, const std::vector<unsigned char>& sector, ImageInfo& info) {
    if (sector[0] != 'E' || sector[1] != 'R')
        return;
    const std::uint16_t blockSize = be16(&sector[2]);
    if (blockSize != 512 && blockSize != 1024 && blockSize != 2048 && blockSize != 4096)
        return;
    std::uint32_t count = 1;
    for (std::uint32_t n = 1; n <= count && n <= MaxAppleEntries; ++n) {
        const auto entry = stream.read(std::int64_t(n) * blockSize, 512);
        if (!entry || (*entry)[0] != 'P' || (*entry)[1] != 'M')
            return;
        const std::uint32_t mapCount = be32(&(*entry)[4]);
        if (n == 1)
            count = mapCount;
        else if (mapCount != count)
            return;
        const std::uint32_t start = be32(&(*entry)[8]);
        const std::uint32_t blocks = be32(&(*entry)[12]);
        info.appleMap = true;
        if (blocks > 0)
            addEnd(info, EndSource::ApplePartition, n, std::int64_t(start) * blockSize,
                   (std::int64_t(start) + blocks) * blockSize);
    }
}

// The bytes a boot image takes: a floppy emulation its floppy's size; otherwise the sectors the catalog
// says to load (at least one), all the catalog can say.
std::int64_t bootImageBytes(const unsigned char* entry) {
    switch (entry[1] & 0x0F) {
    case 1:
        return 1228800;
    case 2:
        return 1474560;
    case 3:
        return 2949120;
    default:
        return std::int64_t(std::max<std::uint16_t>(le16(entry + 6), 1)) * 512;
    }
}

} // namespace

void readPartitionTables(ImageStream& stream, ImageInfo& info) {
    const auto sector = stream.read(0, LbaSize);
    if (!sector)
        return;
    const bool gptBelieved = readGpt(stream, info);
    readMbr(*sector, gptBelieved, info);
    readAppleMap(stream, *sector, info);
}

void readElTorito(ImageStream& stream, std::uint32_t catalogSector, ImageInfo& info) {
    const std::int64_t catalogAt = std::int64_t(catalogSector) * DescriptorSectorSize;
    // The catalog is a file of the volume; one said to lie outside it is not believed.
    const std::int64_t volumeSize = std::int64_t(info.volumeBlocks) * info.blockSize;
    if (catalogSector < FirstDescriptorSector || catalogAt + DescriptorSectorSize > volumeSize)
        return;
    const auto catalog = stream.read(catalogAt, DescriptorSectorSize);
    if (!catalog)
        return;
    const unsigned char* validation = catalog->data();
    unsigned sum = 0;
    for (int i = 0; i < 32; i += 2)
        sum += le16(validation + i);
    if (validation[0] != 1 || validation[30] != 0x55 || validation[31] != 0xAA || (sum & 0xFFFF) != 0)
        return;
    unsigned number = 0;
    const auto addImage = [&](const unsigned char* entry) {
        const std::int64_t start = std::int64_t(le32(entry + 8)) * DescriptorSectorSize;
        addEnd(info, EndSource::ElToritoImage, ++number, start, start + bootImageBytes(entry));
    };
    // The initial entry, then sections: a header (0x90, or 0x91 for the last) and its entries, each entry
    // perhaps followed by extension entries (0x44).
    if (validation[32] != 0x88 && validation[32] != 0x00)
        return;
    addImage(validation + 32);
    bool lastSection = false;
    unsigned entriesLeft = 0;
    for (std::size_t at = 64; at + 32 <= catalog->size(); at += 32) {
        const unsigned char* entry = catalog->data() + at;
        if (entriesLeft == 0) {
            if (lastSection || (entry[0] != 0x90 && entry[0] != 0x91))
                break;
            lastSection = entry[0] == 0x91;
            entriesLeft = le16(entry + 2);
        } else if (entry[0] == 0x44) {
            continue;
        } else if (entry[0] == 0x88 || entry[0] == 0x00) {
            addImage(entry);
            --entriesLeft;
        } else {
            break;
        }
    }
}

} // namespace velkor::image
