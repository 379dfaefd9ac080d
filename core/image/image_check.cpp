// The volume descriptors at sector 16 (ISO 9660, El Torito's boot record, UDF's recognition sequence), and
// the structures they lead to, put together into one ImageInfo.
#include "core/image/image_check.h"

#include "core/image/image_structures.h"

#include <algorithm>

namespace velkor {

namespace image {

std::string printableLabel(const unsigned char* field, std::size_t size) {
    const auto isPadding = [](unsigned char c) { return c == ' ' || c == 0; };
    std::size_t first = 0;
    while (first < size && isPadding(field[first]))
        ++first;
    std::size_t last = size;
    while (last > first && isPadding(field[last - 1]))
        --last;
    std::string label;
    for (std::size_t i = first; i < last; ++i)
        label += field[i] >= 0x20 && field[i] < 0x7f ? static_cast<char>(field[i]) : '?';
    return label;
}

void addEnd(ImageInfo& info, EndSource source, unsigned number, std::int64_t start, std::int64_t end) {
    DeclaredEnd declared;
    declared.source = source;
    declared.number = number;
    declared.start = start;
    declared.end = end;
    info.ends.push_back(declared);
}

} // namespace image

namespace {

using image::be16;
using image::be32;
using image::le16;
using image::le32;
using Sector = std::vector<unsigned char>;

std::string_view identifierOf(const Sector& sector) {
    return {reinterpret_cast<const char*>(sector.data()) + 1, 5};
}

ImageInfo notRecognised(std::string reason) {
    ImageInfo info;
    info.kind = ImageKind::NotRecognised;
    info.reason = std::move(reason);
    return info;
}

std::string sectorText(std::int64_t sector) {
    return "sector " + std::to_string(sector);
}

// Reads the primary volume descriptor's fields into `info`; the reason it cannot be trusted otherwise.
std::optional<std::string> readPrimaryDescriptor(const Sector& sector, std::int64_t at, ImageInfo& info) {
    info.volumeId = image::printableLabel(&sector[40], 32);
    if (sector[6] != 1)
        return "its primary volume descriptor has version " + std::to_string(sector[6]) + ", not 1";
    const std::uint32_t blocks = le32(&sector[80]);
    if (blocks != be32(&sector[84]))
        return "the two copies of its volume space size differ (" + std::to_string(blocks) + " and " +
               std::to_string(be32(&sector[84])) + ")";
    const std::uint16_t blockSize = le16(&sector[128]);
    if (blockSize != be16(&sector[130]))
        return "the two copies of its logical block size differ (" + std::to_string(blockSize) + " and " +
               std::to_string(be16(&sector[130])) + ")";
    // A logical block is 2^(n+9) bytes and no larger than the 2048-byte logical sector of the volume.
    if (blockSize != 512 && blockSize != 1024 && blockSize != 2048)
        return "its logical block size " + std::to_string(blockSize) + " is not 512, 1024 or 2048";
    const std::int64_t declared = std::int64_t(blocks) * blockSize;
    // The volume holds its own descriptors; a smaller one is a corrupt count, not a small disc.
    if (declared < (at + 1) * DescriptorSectorSize)
        return "its volume space size of " + std::to_string(blocks) +
               " blocks ends before its own primary volume descriptor";
    info.volumeBlocks = blocks;
    info.blockSize = blockSize;
    return std::nullopt;
}

// El Torito's boot record: its boot system identifier (below) padded with zeros, the catalog's sector
// after it.
std::optional<std::uint32_t> bootCatalogOf(const Sector& sector) {
    static constexpr std::string_view system = "EL TORITO SPECIFICATION";
    const std::string_view field(reinterpret_cast<const char*>(sector.data()) + 7, 32);
    if (sector[0] != 0 || sector[6] != 1 || !field.starts_with(system) ||
        field.find_first_not_of('\0', system.size()) != std::string_view::npos)
        return std::nullopt;
    return le32(&sector[71]);
}

// A UDF volume recognition sequence from sector `at` on: BEA01, NSR02 or NSR03, TEA01. True when it holds
// an NSR descriptor; reading stops at TEA01, at anything that is not a volume structure descriptor, or
// where the data ends.
bool udfSequenceFrom(ImageStream& stream, std::int64_t at, std::int64_t endSector) {
    bool extendedAreaBegun = false;
    bool nsr = false;
    for (; at < endSector; ++at) {
        const auto sector = stream.read(at * DescriptorSectorSize, DescriptorSectorSize);
        if (!sector)
            break;
        const std::string_view id = identifierOf(*sector);
        if (id == "BEA01")
            extendedAreaBegun = true;
        else if ((id == "NSR02" || id == "NSR03") && extendedAreaBegun)
            nsr = true;
        else if (id == "TEA01" || (id != "CD001" && id != "BOOT2" && id != "CDW02"))
            break;
    }
    return nsr;
}

struct DescriptorScan final {
    ImageInfo info;
    std::optional<std::uint32_t> bootCatalog;
};

DescriptorScan refused(std::string reason) {
    return {notRecognised(std::move(reason)), {}};
}

// A sector that holds no ISO 9660 descriptor: at sector 16 a UDF volume alone, or nothing we know; later,
// the end of a broken set.
DescriptorScan notIsoDescriptor(ImageStream& stream, std::int64_t at, std::string_view id,
                                std::int64_t endSector) {
    if (id != "BEA01")
        return refused("no volume descriptor at byte 32,768");
    if (!udfSequenceFrom(stream, at, endSector))
        return refused("its UDF volume recognition sequence names no UDF volume");
    DescriptorScan scan;
    scan.info.kind = ImageKind::Udf;
    scan.info.udf = true;
    return scan;
}

// Where the walk over an ISO 9660 descriptor set stands.
struct SetWalk final {
    DescriptorScan scan;
    bool primaryFound = false;
    bool terminated = false;
};

DescriptorScan damaged(SetWalk walk, std::string reason) {
    walk.scan.info.kind = ImageKind::Iso9660;
    walk.scan.info.damage = "its volume descriptors contradict themselves: " + reason;
    walk.scan.info.volumeBlocks = 0;
    walk.scan.info.blockSize = 0;
    return std::move(walk.scan);
}

// Takes one ISO 9660 descriptor of the set into the walk; the reason the set cannot be trusted otherwise.
std::optional<std::string> takeDescriptor(ImageStream& stream, const Sector& sector, std::int64_t at,
                                          std::int64_t endSector, SetWalk& walk) {
    ImageInfo& info = walk.scan.info;
    const unsigned type = sector[0];
    if (type == 1 && !walk.primaryFound) {
        if (auto reason = readPrimaryDescriptor(sector, at, info))
            return reason;
        walk.primaryFound = true;
    } else if (type == 0 && !walk.scan.bootCatalog) {
        walk.scan.bootCatalog = bootCatalogOf(sector);
    } else if (type == 255) {
        if (!walk.primaryFound)
            return "its volume descriptor set has no primary volume descriptor";
        if (std::int64_t(info.volumeBlocks) * info.blockSize < (at + 1) * DescriptorSectorSize)
            return "its volume space size ends before its own volume descriptors";
        walk.terminated = true;
        // After the set, a UDF disc carries its volume recognition sequence.
        info.udf = udfSequenceFrom(stream, at + 1, endSector);
    }
    return std::nullopt;
}

// The volume descriptor set from sector 16: an ISO 9660 volume, a UDF volume alone, or the reason it is
// neither.
DescriptorScan scanDescriptors(ImageStream& stream) {
    SetWalk walk;
    bool cutOff = false;
    const std::int64_t endSector = FirstDescriptorSector + DescriptorScanSectors;
    for (std::int64_t at = FirstDescriptorSector; at < endSector && !walk.terminated; ++at) {
        const auto sector = stream.read(at * DescriptorSectorSize, DescriptorSectorSize);
        if (!sector) {
            // A primary descriptor read whole is trusted even when the set is cut off after it: that is
            // just what an image missing most of its parts looks like.
            if (at == FirstDescriptorSector)
                return refused("it ends before the end of sector 16");
            if (!walk.primaryFound)
                return damaged(std::move(walk), "it ends inside its volume descriptors");
            cutOff = true;
            break;
        }
        const std::string_view id = identifierOf(*sector);
        if (id != "CD001" && at == FirstDescriptorSector)
            return notIsoDescriptor(stream, at, id, endSector);
        // Past its identifier at sector 16, a descriptor set that contradicts itself is a damaged ISO 9660
        // volume, not data of another kind.
        if (id != "CD001")
            return damaged(std::move(walk), sectorText(at) + " breaks its volume descriptor set");
        if (auto reason = takeDescriptor(stream, *sector, at, endSector, walk))
            return damaged(std::move(walk), std::move(*reason));
    }
    if (!walk.primaryFound)
        return damaged(std::move(walk), "no primary volume descriptor within " + sectorText(endSector - 1));
    // A set cut off by the end of the data is what an image missing most of its parts looks like; one that
    // goes on without a terminator is not a volume to trust.
    if (!walk.terminated && !cutOff)
        return damaged(std::move(walk),
                       "its volume descriptor set has no terminator up to " + sectorText(endSector - 1));
    walk.scan.info.kind = ImageKind::Iso9660;
    return std::move(walk.scan);
}

// The UDF anchor lies at sector 256: a UDF volume whose data ends before it is short of it.
constexpr std::int64_t UdfAnchorEnd = 257 * DescriptorSectorSize;

// The structures an ISO 9660 or UDF volume leads to. A damaged ISO 9660 volume declares no size of its
// own, but its partition tables are still judged on their own.
void readVolumeStructures(ImageStream& stream, DescriptorScan& scan) {
    ImageInfo& info = scan.info;
    if (info.kind == ImageKind::Iso9660) {
        if (info.damage.empty())
            image::addEnd(info, EndSource::Iso9660Volume, 0, 0,
                          std::int64_t(info.volumeBlocks) * info.blockSize);
        image::readPartitionTables(stream, info);
        if (scan.bootCatalog)
            image::readElTorito(stream, *scan.bootCatalog, info);
        // A bridge disc shows the label of its ISO 9660 volume.
        if (info.udf && info.damage.empty())
            image::readUdf(stream, info);
        return;
    }
    image::readPartitionTables(stream, info);
    if (const auto label = image::readUdf(stream, info)) {
        info.volumeId = *label;
    } else if (stream.size() < UdfAnchorEnd) {
        image::addEnd(info, EndSource::UdfAnchor, 0, UdfAnchorEnd - DescriptorSectorSize, UdfAnchorEnd);
        info.ends.back().atLeast = true;
    } else {
        info = notRecognised("a UDF volume without an anchor and partition to trust at sector 256");
    }
}

// The formats known by a signature of their own, tried in this order once the data holds no volume
// descriptors; each reader says whether the data is its format and, when it is, where it ends.
constexpr bool (*SignatureReaders[])(ImageStream&, ImageInfo&) = {
    image::readSevenZip, image::readZip, image::readXz, image::readSquashfs, image::readTar, image::readVhd,
};

ImageInfo inspect(ImageStream& stream) {
    DescriptorScan scan = scanDescriptors(stream);
    ImageInfo& info = scan.info;
    if (info.kind == ImageKind::Iso9660 || info.kind == ImageKind::Udf) {
        readVolumeStructures(stream, scan);
    } else {
        for (const auto read : SignatureReaders) {
            ImageInfo format;
            if (read(stream, format)) {
                info = std::move(format);
                break;
            }
        }
        // Last, a disk image known by its partition tables alone.
        if (info.kind == ImageKind::NotRecognised) {
            ImageInfo disk;
            image::readPartitionTables(stream, disk);
            if (!disk.ends.empty()) {
                disk.kind = ImageKind::RawDisk;
                info = std::move(disk);
            }
        }
    }
    for (const DeclaredEnd& end : info.ends)
        info.declaredSize = std::max(info.declaredSize, end.end);
    return std::move(info);
}

} // namespace

ImageInfo inspectImage(const std::vector<std::string>& files) {
    ImageInfo info;
    std::optional<ImageStream> stream;
    try {
        stream.emplace(files);
        info = inspect(*stream);
    } catch (const ImageReadFailure& failure) {
        info = ImageInfo{};
        info.kind = ImageKind::Unreadable;
        info.reason = failure.reason;
    }
    if (stream) {
        info.dataBytes = stream->size();
        info.reads = stream->stats();
    }
    return info;
}

} // namespace velkor
