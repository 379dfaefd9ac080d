// Virtual hard disks (VHD): a 512-byte footer closes every one; a dynamic disk also starts with a copy of
// it, and its block allocation table says where its last data block ends.
#include "core/image/image_structures.h"

#include <algorithm>

namespace velkor::image {

namespace {

constexpr std::int64_t FooterSize = 512;
// At most this much of the block allocation table is read: 16,384 blocks, 32 GiB of 2 MiB blocks.
constexpr std::uint32_t MaxTableEntries = 16 * 1024;

// A footer: its cookie, and its checksum (the one's complement of its bytes summed without the checksum).
bool isFooter(const std::optional<std::vector<unsigned char>>& bytes) {
    if (!startsWith(bytes, VhdSignature) || bytes->size() < std::size_t(FooterSize))
        return false;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < std::size_t(FooterSize); ++i)
        sum += i >= 64 && i < 68 ? 0 : (*bytes)[i];
    return ~sum == be32(bytes->data() + 64);
}

// Where the last allocated block of a dynamic disk ends, from its header and table; nothing when the
// header is not where the footer says.
std::optional<std::int64_t> dynamicDataEnd(ImageStream& stream, const std::vector<unsigned char>& footer,
                                           bool& wholeTable) {
    const std::uint64_t headerAt = be64(footer.data() + 16);
    const auto header =
        headerAt < (std::uint64_t(1) << 50) ? stream.read(std::int64_t(headerAt), 1024) : std::nullopt;
    if (!header || !std::equal(header->begin(), header->begin() + 8, "cxsparse"))
        return std::nullopt;
    const std::uint64_t tableAt = be64(header->data() + 16);
    const std::uint32_t entries = be32(header->data() + 28);
    const std::uint32_t blockSize = be32(header->data() + 32);
    if (tableAt >= (std::uint64_t(1) << 50) || blockSize == 0 || blockSize > (1u << 30))
        return std::nullopt;
    const std::uint32_t read = std::min(entries, MaxTableEntries);
    wholeTable = read == entries;
    const auto table = stream.read(std::int64_t(tableAt), std::size_t(read) * 4);
    if (!table)
        return std::nullopt;
    // Each block is preceded by its sector bitmap, padded to whole sectors.
    const std::int64_t bitmap = (std::int64_t(blockSize) / 512 / 8 + 511) / 512 * 512;
    std::int64_t end = std::int64_t(headerAt) + 1024;
    // The table takes whole sectors.
    end = std::max(end, std::int64_t(tableAt) + (std::int64_t(entries) * 4 + 511) / 512 * 512);
    for (std::uint32_t i = 0; i < read; ++i) {
        const std::uint32_t sector = be32(table->data() + 4 * i);
        if (sector != 0xFFFFFFFF)
            end = std::max(end, std::int64_t(sector) * 512 + bitmap + blockSize);
    }
    return end;
}

} // namespace

bool readVhd(ImageStream& stream, ImageInfo& info) {
    const auto head = stream.read(0, FooterSize);
    if (isFooter(head)) {
        info.kind = ImageKind::Vhd;
        bool wholeTable = true;
        const auto dataEnd = dynamicDataEnd(stream, *head, wholeTable);
        if (!dataEnd) {
            info.damage = "its dynamic disk header is not where its footer says";
            return true;
        }
        addEnd(info, EndSource::VhdFooter, 0, *dataEnd, *dataEnd + FooterSize);
        info.ends.back().atLeast = !wholeTable;
        // The footer follows the last block at once.
        const std::int64_t at = stream.size() - FooterSize;
        if ((wholeTable ? at == *dataEnd : at >= *dataEnd) && isFooter(stream.read(at, FooterSize)))
            info.ends.back().found = true;
        else if (*dataEnd + FooterSize <= stream.size())
            info.missingMarks.push_back({EndSource::VhdFooter, *dataEnd});
        return true;
    }
    // A fixed disk is the disk's bytes and the footer after them; without the footer it is a raw disk.
    const auto tail =
        stream.size() >= 2 * FooterSize ? stream.read(stream.size() - FooterSize, FooterSize) : std::nullopt;
    if (!isFooter(tail) || be32(tail->data() + 60) != 2)
        return false;
    info.kind = ImageKind::Vhd;
    const std::uint64_t diskSize = be64(tail->data() + 48);
    if (diskSize >= (std::uint64_t(1) << 50) || std::int64_t(diskSize) + FooterSize != stream.size()) {
        info.damage = "its footer gives a disk size that does not fit the data before it";
        return true;
    }
    addEnd(info, EndSource::VhdFooter, 0, stream.size() - FooterSize, stream.size());
    info.ends.back().found = true;
    return true;
}

} // namespace velkor::image
