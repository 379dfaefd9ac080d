// UDF (ECMA-167 as the UDF standard uses it): the anchor volume descriptor pointer at sector 256, the
// partition and the two volume descriptor sequences it leads to, and the anchor that closes the volume at
// its last sector (or 256 before it). A UDF volume records no size of its own; its structures give a
// lower bound, and the closing anchor, found, gives its end.
#include "core/image/image_structures.h"

#include <algorithm>
#include <utility>

namespace velkor::image {

namespace {

constexpr std::uint16_t AnchorTag = 2;
constexpr std::uint16_t VolumePointerTag = 3;
constexpr std::uint16_t PartitionTag = 5;
constexpr std::uint16_t LogicalVolumeTag = 6;
constexpr std::uint16_t TerminatorTag = 8;
// Every descriptor this check needs fits in the first 512 bytes of its block.
constexpr std::size_t DescriptorRead = 512;
constexpr std::int64_t AnchorBlock = 256;

// CRC-ITU-T (x^16 + x^12 + x^5 + 1, starting from 0), as ECMA-167 computes a descriptor's CRC.
std::uint16_t crc16(const unsigned char* data, std::size_t size) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int k = 0; k < 8; ++k)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// A descriptor tag that names `id`, says it lies at block `location`, and whose checksum and CRC agree
// (the CRC when it covers no more than was read).
bool tagValid(const std::vector<unsigned char>& d, std::uint16_t id, std::int64_t location) {
    const std::uint16_t version = le16(&d[2]);
    if (le16(&d[0]) != id || (version != 2 && version != 3) || le32(&d[12]) != location)
        return false;
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
        sum += i == 4 ? 0 : d[i];
    if ((sum & 0xFF) != d[4])
        return false;
    const std::uint16_t crcLength = le16(&d[10]);
    return crcLength > DescriptorRead - 16 || crc16(&d[16], crcLength) == le16(&d[8]);
}

struct Extent final {
    std::uint32_t length = 0; // bytes
    std::uint32_t location = 0;
    bool operator==(const Extent&) const = default;
};

struct Anchor final {
    Extent main;
    Extent reserve;
};

std::optional<Anchor> anchorAt(ImageStream& stream, std::int64_t blockSize, std::int64_t block) {
    if (block > 0xFFFFFFFFll)
        return std::nullopt;
    const auto d = stream.read(block * blockSize, DescriptorRead);
    if (!d || !tagValid(*d, AnchorTag, block))
        return std::nullopt;
    return Anchor{{le32(&(*d)[16]), le32(&(*d)[20])}, {le32(&(*d)[24]), le32(&(*d)[28])}};
}

// A dstring (a compression byte, 8- or 16-bit characters, the length used in its last byte) as a label.
std::string dstringLabel(const unsigned char* field, std::size_t size) {
    const std::size_t used = field[size - 1];
    if (used < 1 || used > size - 1)
        return {};
    std::vector<unsigned char> chars;
    if (field[0] == 8) {
        chars.assign(field + 1, field + used);
    } else if (field[0] == 16) {
        for (std::size_t i = 1; i + 1 < used; i += 2)
            chars.push_back(field[i] == 0 ? field[i + 1] : '?');
    }
    return printableLabel(chars.data(), chars.size());
}

struct Sequence final {
    std::vector<std::pair<std::int64_t, std::int64_t>> partitions; // start and end, in bytes
    std::string label;
    // Recorded on write-once media: the partition's length is what the medium could hold, and a virtual
    // allocation table in the last block written closes the volume instead of an anchor.
    bool writeOnce = false;
};

constexpr std::uint32_t WriteOnceAccess = 2;
constexpr std::string_view VirtualPartition = "*UDF Virtual Partition";

// A logical volume descriptor whose partition maps (read as far as the first 512 bytes go) name a virtual
// partition.
bool mapsVirtualPartition(const std::vector<unsigned char>& d) {
    const std::string_view maps(reinterpret_cast<const char*>(d.data()) + 440, DescriptorRead - 440);
    return maps.find(VirtualPartition) != std::string_view::npos;
}

// The partitions and the label a volume descriptor sequence declares, read up to its terminator, its
// first descriptor that does not check out, or MaxUdfSequenceBlocks.
Sequence readSequence(ImageStream& stream, std::int64_t blockSize, const Extent& extent) {
    Sequence sequence;
    const std::int64_t blocks = std::min<std::int64_t>(extent.length / blockSize, MaxUdfSequenceBlocks);
    for (std::int64_t k = 0; k < blocks; ++k) {
        const std::int64_t block = std::int64_t(extent.location) + k;
        const auto d = block <= 0xFFFFFFFFll ? stream.read(block * blockSize, DescriptorRead) : std::nullopt;
        if (!d)
            break;
        const std::uint16_t id = le16(&(*d)[0]);
        if (!tagValid(*d, id, block) || id == TerminatorTag || id == VolumePointerTag)
            break;
        if (id == PartitionTag) {
            const std::int64_t start = le32(&(*d)[188]);
            const std::int64_t length = le32(&(*d)[192]);
            // Block numbers are 32 bits wide: a partition cannot end past them.
            if (length > 0 && start + length <= 0x100000000ll)
                sequence.partitions.emplace_back(start * blockSize, (start + length) * blockSize);
            sequence.writeOnce = sequence.writeOnce || le32(&(*d)[184]) == WriteOnceAccess;
        } else if (id == LogicalVolumeTag && le32(&(*d)[212]) == blockSize) {
            sequence.label = dstringLabel(&(*d)[84], 128);
            sequence.writeOnce = sequence.writeOnce || mapsVirtualPartition(*d);
        }
    }
    return sequence;
}

std::int64_t extentEnd(const Extent& extent, std::int64_t blockSize) {
    return std::int64_t(extent.location) * blockSize +
           (extent.length + blockSize - 1) / blockSize * blockSize;
}

// The anchor at block 256, tried in the block sizes media use, with the size that found it.
std::optional<std::pair<std::int64_t, Anchor>> findAnchor(ImageStream& stream) {
    for (const std::int64_t size : {2048, 512, 4096, 1024}) {
        if (auto anchor = anchorAt(stream, size, AnchorBlock))
            return std::make_pair(size, *anchor);
    }
    return std::nullopt;
}

// The ends of the partitions and of the descriptor sequences. The reserve sequence is believed where the
// data shows a descriptor at its start, or where the data does not reach: then the image is short of it.
void addSequenceEnds(ImageStream& stream, ImageInfo& info, const Anchor& anchor, const Sequence& sequence,
                     std::int64_t blockSize) {
    for (std::size_t k = 0; k < sequence.partitions.size(); ++k)
        addEnd(info, EndSource::UdfPartition, sequence.partitions.size() > 1 ? unsigned(k + 1) : 0,
               sequence.partitions[k].first, sequence.partitions[k].second);
    addEnd(info, EndSource::UdfDescriptors, 1, std::int64_t(anchor.main.location) * blockSize,
           extentEnd(anchor.main, blockSize));
    const std::int64_t reserveAt = std::int64_t(anchor.reserve.location) * blockSize;
    if (anchor.reserve.length > 0) {
        const auto d = stream.read(reserveAt, DescriptorRead);
        if (!d || tagValid(*d, le16(&(*d)[0]), anchor.reserve.location))
            addEnd(info, EndSource::UdfDescriptors, 2, reserveAt, extentEnd(anchor.reserve, blockSize));
    }
}

// The closing anchor lies past every other UDF structure, at the last block of the volume or 256 before
// it. Where the volume ends is looked at where the data ends, where the other structures end, and right
// after the last UDF structure (the ends from `firstUdfEnd` on); an anchor in the last block is looked for
// first everywhere, since some tools (genisoimage) fill their padding with anchors, which makes any block
// past the partition look like "256 before" an end.
void addClosingAnchor(ImageStream& stream, ImageInfo& info, const Anchor& anchor, std::int64_t blockSize,
                      std::size_t firstUdfEnd) {
    std::int64_t udfEnd = 0;
    std::int64_t allEnd = 0;
    for (std::size_t i = 0; i < info.ends.size(); ++i) {
        allEnd = std::max(allEnd, info.ends[i].end);
        if (i >= firstUdfEnd)
            udfEnd = std::max(udfEnd, info.ends[i].end);
    }
    const std::int64_t dataEnd = stream.size() / blockSize * blockSize;
    const std::int64_t isoEnd = std::int64_t(info.volumeBlocks) * info.blockSize / blockSize * blockSize;
    const std::int64_t candidates[] = {dataEnd, allEnd / blockSize * blockSize, isoEnd, udfEnd + blockSize};
    for (const std::int64_t back : {1, 257}) {
        for (std::size_t c = 0; c < std::size(candidates); ++c) {
            const std::int64_t end = candidates[c];
            if (end < udfEnd + blockSize || end > dataEnd ||
                std::find(candidates, candidates + c, end) != candidates + c)
                continue;
            const std::int64_t block = end / blockSize - back;
            const auto closing = block > AnchorBlock ? anchorAt(stream, blockSize, block) : std::nullopt;
            if (closing && closing->main == anchor.main) {
                addEnd(info, EndSource::UdfClosingAnchor, 0, block * blockSize, end);
                info.ends.back().found = true;
                return;
            }
        }
    }
    addEnd(info, EndSource::UdfClosingAnchor, 0, udfEnd, udfEnd + blockSize);
    info.ends.back().atLeast = true;
    if (udfEnd + blockSize <= dataEnd)
        info.missingMarks.push_back({EndSource::UdfClosingAnchor, dataEnd - blockSize});
}

constexpr std::uint16_t FileEntryTag = 261;
constexpr std::uint16_t ExtendedFileEntryTag = 266;
constexpr unsigned char VatFileType = 248;

// The virtual allocation table's entry in the last block of the data, as a write-once disc read back ends.
// Its tag counts blocks from the partition's start.
bool vatAtEnd(ImageStream& stream, const Sequence& sequence, std::int64_t blockSize) {
    const std::int64_t block = stream.size() / blockSize - 1;
    const std::int64_t partitionStart = sequence.partitions.front().first / blockSize;
    if (block <= partitionStart)
        return false;
    const auto d = stream.read(block * blockSize, DescriptorRead);
    if (!d)
        return false;
    const std::uint16_t id = le16(&(*d)[0]);
    return (id == FileEntryTag || id == ExtendedFileEntryTag) && tagValid(*d, id, block - partitionStart) &&
           (*d)[27] == VatFileType;
}

} // namespace

std::optional<std::string> readUdf(ImageStream& stream, ImageInfo& info) {
    const auto found = findAnchor(stream);
    if (!found)
        return std::nullopt;
    const auto& [blockSize, anchor] = *found;
    Sequence sequence = readSequence(stream, blockSize, anchor.main);
    if (sequence.partitions.empty())
        sequence = readSequence(stream, blockSize, anchor.reserve);
    if (sequence.partitions.empty())
        return std::nullopt;
    const std::size_t firstUdfEnd = info.ends.size();
    if (sequence.writeOnce && vatAtEnd(stream, sequence, blockSize)) {
        // Read back from a write-once disc: the data ends with the table, wherever the partition would.
        addEnd(info, EndSource::UdfDescriptors, 1, std::int64_t(anchor.main.location) * blockSize,
               extentEnd(anchor.main, blockSize));
        addEnd(info, EndSource::UdfVat, 0, stream.size() / blockSize * blockSize - blockSize,
               stream.size() / blockSize * blockSize);
        info.ends.back().found = true;
        return sequence.label;
    }
    addSequenceEnds(stream, info, anchor, sequence, blockSize);
    // An open write-once disc has no closing anchor; its partition, recorded whole, ends it.
    if (!sequence.writeOnce)
        addClosingAnchor(stream, info, anchor, blockSize, firstUdfEnd);
    return sequence.label;
}

} // namespace velkor::image
