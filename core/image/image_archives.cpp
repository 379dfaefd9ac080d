// Archives people split, each read where it says it ends: 7z (the start header points to the header
// database at the end), zip (the end of central directory record and the directory it points to), tar
// (headers chained to the end-of-archive blocks), xz (each stream's footer and index) and squashfs (the
// superblock's bytes used).
#include "core/image/image_structures.h"

#include <algorithm>
#include <array>
#include <lzma.h>

namespace velkor::image {

namespace {

// No position is believed past 2^60 bytes: every sum made from one stays far from overflow.
constexpr std::uint64_t MaxPosition = std::uint64_t(1) << 60;

bool allZero(const std::vector<unsigned char>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char c) { return c == 0; });
}

void addFoundEnd(ImageInfo& info, EndSource source, std::int64_t start, std::int64_t end) {
    addEnd(info, source, 0, start, end);
    info.ends.back().found = true;
}

} // namespace

// The header database is read to check its CRC only up to this size; a larger one is taken on its length.
constexpr std::size_t MaxSevenZipHeaderRead = 64 * 1024;

bool readSevenZip(ImageStream& stream, ImageInfo& info) {
    const auto head = stream.read(0, 32);
    if (!startsWith(head, SevenZipSignature))
        return false;
    info.kind = ImageKind::SevenZip;
    const unsigned char* h = head->data();
    if (crc32(h + 12, 20) != le32(h + 8)) {
        info.damage = "the CRC of its start header does not match";
        return true;
    }
    const std::uint64_t offset = le64(h + 12);
    const std::uint64_t size = le64(h + 20);
    if (offset > MaxPosition || size > MaxPosition) {
        info.damage = "its start header points past any size a file can have";
        return true;
    }
    const std::int64_t start = 32 + std::int64_t(offset);
    const std::int64_t end = start + std::int64_t(size);
    addEnd(info, EndSource::SevenZipHeader, 0, start, end);
    // The header database ends the archive: bytes after it are no part of it.
    if (end < stream.size())
        info.missingMarks.push_back({EndSource::DataPastEnd, end});
    if (end > stream.size() || size > MaxSevenZipHeaderRead)
        return true;
    const auto header = stream.read(start, size);
    if (header && crc32(header->data(), header->size()) == le32(h + 28))
        info.ends.back().found = true;
    else
        info.missingMarks.push_back({EndSource::SevenZipHeader, start});
    return true;
}

namespace {

constexpr std::uint32_t ZipEndSignature = 0x06054b50;
constexpr std::size_t ZipEndSize = 22;

// The end of central directory record that ends the data exactly (its comment reaching the last byte);
// its position in the tail, or nothing.
std::optional<std::size_t> zipEndRecordIn(const std::vector<unsigned char>& tail) {
    for (std::size_t at = tail.size() - ZipEndSize + 1; at-- > 0;) {
        if (le32(&tail[at]) == ZipEndSignature && at + ZipEndSize + le16(&tail[at + 20]) == tail.size())
            return at;
    }
    return std::nullopt;
}

// Where the central directory lies and where the records after it end, as the end record (and for zip64
// its locator and record) declare them.
struct ZipDirectory final {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t recordsSize = 0; // from the directory's end to the data's end, as declared
    bool atLeast = false;
};

// zip64: the locator before the end record points to the zip64 end record, which holds the directory's
// 64-bit offset and size and follows the directory at once.
std::optional<ZipDirectory> zip64Directory(ImageStream& stream, std::int64_t endAt,
                                           std::uint64_t endRecords) {
    const auto locator = endAt >= 20 ? stream.read(endAt - 20, 20) : std::nullopt;
    if (!locator || le32(locator->data()) != 0x07064b50)
        return std::nullopt;
    const std::uint64_t recordAt = le64(locator->data() + 8);
    const auto record = recordAt <= MaxPosition ? stream.read(std::int64_t(recordAt), 56) : std::nullopt;
    // A record not where the locator says: the data does not hold the bytes the locator counts before it.
    if (!record || le32(record->data()) != 0x06064b50 || le64(record->data() + 4) > MaxPosition)
        return ZipDirectory{std::min(recordAt, MaxPosition), 0, 56 + 20 + endRecords, true};
    const std::uint64_t offset = le64(record->data() + 48), size = le64(record->data() + 40);
    if (offset > MaxPosition || size > MaxPosition)
        return std::nullopt;
    return ZipDirectory{offset, size, 12 + le64(record->data() + 4) + 20 + endRecords, false};
}

} // namespace

// At most the end record with the longest comment is read from the tail.
constexpr std::size_t MaxZipTail = ZipEndSize + 0xFFFF;

bool readZip(ImageStream& stream, ImageInfo& info) {
    const auto head = stream.read(0, 4);
    if (!startsWith(head, ZipEntrySignature) && !startsWith(head, "PK\x05\x06")) {
        if (!startsWith(head, "PK\x07\x08") && !startsWith(head, "PK00"))
            return false;
        info.kind = ImageKind::Zip;
        info.damage = "it is the first volume of a split zip archive";
        return true;
    }
    info.kind = ImageKind::Zip;
    const std::int64_t tailSize = std::min<std::int64_t>(stream.size(), MaxZipTail);
    const auto tail = stream.read(stream.size() - tailSize, std::size_t(tailSize));
    const auto endIn = tail && tail->size() >= ZipEndSize ? zipEndRecordIn(*tail) : std::nullopt;
    if (!endIn) {
        info.missingMarks.push_back(
            {EndSource::ZipEndRecordAtEnd, std::max<std::int64_t>(0, stream.size() - 22)});
        return true;
    }
    const unsigned char* end = tail->data() + *endIn;
    const std::int64_t endAt = stream.size() - tailSize + std::int64_t(*endIn);
    if (le16(end + 4) != 0 || le16(end + 6) != 0) {
        info.damage = "it is the last volume of a split zip archive";
        return true;
    }
    const std::uint64_t endRecords = ZipEndSize + le16(end + 20);
    std::optional<ZipDirectory> directory;
    if (le32(end + 16) == 0xFFFFFFFF || le32(end + 12) == 0xFFFFFFFF || le16(end + 10) == 0xFFFF)
        directory = zip64Directory(stream, endAt, endRecords);
    if (!directory)
        directory = ZipDirectory{le32(end + 16), le32(end + 12), endRecords, false};
    const std::int64_t directoryEnd = std::int64_t(directory->offset + directory->size);
    const std::int64_t declaredEnd = directoryEnd + std::int64_t(directory->recordsSize);
    if (directory->atLeast) {
        addEnd(info, EndSource::ZipEndRecord, 0, endAt, declaredEnd);
        info.ends.back().atLeast = true;
        if (declaredEnd <= stream.size())
            info.missingMarks.push_back({EndSource::ZipEndRecord, std::int64_t(directory->offset)});
        return true;
    }
    addEnd(info, EndSource::ZipCentralDirectory, 0, std::int64_t(directory->offset), directoryEnd);
    addFoundEnd(info, EndSource::ZipEndRecord, endAt, declaredEnd);
    // Bytes more than the directory counts (a member twice) put the record past where it belongs.
    if (declaredEnd < stream.size())
        info.missingMarks.push_back({EndSource::ZipEndRecord, declaredEnd - std::int64_t(endRecords)});
    // The directory must start where the record says: the data before the record holds all of it.
    if (directory->size > 0 && directoryEnd <= endAt) {
        const auto entry = stream.read(std::int64_t(directory->offset), 4);
        if (!startsWith(entry, "PK\x01\x02"))
            info.missingMarks.push_back({EndSource::ZipCentralDirectory, std::int64_t(directory->offset)});
    }
    if (!startsWith(head, ZipEntrySignature) && directory->size > 0)
        info.missingMarks.push_back({EndSource::ZipLocalHeader, 0});
    return true;
}

namespace {

constexpr std::int64_t TarBlock = 512;

// A tar number: octal digits (leading spaces or zeros, ended by a space or NUL), or base-256 when the
// first byte's high bit is set (GNU, for sizes past 8 GiB).
std::optional<std::uint64_t> tarNumber(const unsigned char* field, std::size_t size) {
    std::uint64_t value = 0;
    if (field[0] & 0x80) {
        if (field[0] != 0x80)
            return std::nullopt;
        for (std::size_t i = 1; i < size; ++i) {
            if (value > (MaxPosition >> 8))
                return std::nullopt;
            value = value << 8 | field[i];
        }
        return value;
    }
    std::size_t i = 0;
    while (i < size && field[i] == ' ')
        ++i;
    for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value > (MaxPosition >> 3))
            return std::nullopt;
        value = value << 3 | (field[i] - '0');
    }
    if (i < size && field[i] != ' ' && field[i] != 0)
        return std::nullopt;
    return value;
}

// A header whose checksum (its bytes summed, the checksum field taken as spaces) is the one it records.
bool tarHeaderValid(const std::vector<unsigned char>& h) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < std::size_t(TarBlock); ++i)
        sum += i >= 148 && i < 156 ? ' ' : h[i];
    const auto recorded = tarNumber(&h[148], 8);
    return recorded && *recorded == sum;
}

// The bytes of data that follow a header: links, devices, folders and fifos carry none.
std::int64_t tarDataSize(const std::vector<unsigned char>& h, std::uint64_t size) {
    static constexpr std::string_view noData = "123456";
    if (noData.find(static_cast<char>(h[156])) != std::string_view::npos)
        return 0;
    return std::int64_t((size + TarBlock - 1) / TarBlock * TarBlock);
}

// Past this many entries, the chain is not followed further: the archive's end is looked for where the data
// ends instead.
constexpr int MaxTarHeaders = 256;

// The end-of-archive blocks, looked for at the end of the data: a chain too long to follow ends there.
void tarEndAtDataEnd(ImageStream& stream, ImageInfo& info, std::int64_t walkedTo, int entries) {
    addEnd(info, EndSource::TarHeader, unsigned(entries), walkedTo, walkedTo + TarBlock);
    info.ends.back().atLeast = true;
    const std::int64_t at = stream.size() - 2 * TarBlock;
    const auto last = at >= walkedTo ? stream.read(at, 2 * TarBlock) : std::nullopt;
    if (last && allZero(*last))
        addFoundEnd(info, EndSource::TarEndBlocks, at, stream.size());
    else
        info.missingMarks.push_back({EndSource::TarEndBlocks, std::max<std::int64_t>(at, 0)});
}

} // namespace

bool readTar(ImageStream& stream, ImageInfo& info) {
    const auto first = stream.read(0, TarBlock);
    if (!first || !std::equal(first->begin() + 257, first->begin() + 262, "ustar") || !tarHeaderValid(*first))
        return false;
    info.kind = ImageKind::Tar;
    std::int64_t at = 0;
    for (int entry = 1; entry <= MaxTarHeaders; ++entry) {
        const auto h = stream.read(at, TarBlock);
        if (!h) {
            // The data ends where a header is due: at least it and the end blocks are missing.
            addEnd(info, EndSource::TarEndBlocks, 0, at, at + 2 * TarBlock);
            info.ends.back().atLeast = true;
            return true;
        }
        if (allZero(*h)) {
            addEnd(info, EndSource::TarEndBlocks, 0, at, at + 2 * TarBlock);
            const auto second = stream.read(at + TarBlock, TarBlock);
            info.ends.back().found = second && allZero(*second);
            return true;
        }
        const auto size = tarNumber(&(*h)[124], 12);
        if (!tarHeaderValid(*h) || !size) {
            addEnd(info, EndSource::TarHeader, unsigned(entry), at, at + TarBlock);
            info.missingMarks.push_back({EndSource::TarHeader, at});
            return true;
        }
        at += TarBlock + tarDataSize(*h, *size);
    }
    tarEndAtDataEnd(stream, info, at, MaxTarHeaders + 1);
    return true;
}

namespace {

constexpr std::size_t XzHeaderSize = LZMA_STREAM_HEADER_SIZE;
// An index is read up to this size; the streams followed back from the end, up to this many.
constexpr std::uint64_t MaxXzIndexRead = 64 * 1024;
constexpr unsigned MaxXzStreams = 2;

// The size of the stream whose footer ends at `end`, from its footer and index; the reason otherwise.
struct XzStreamSize final {
    std::uint64_t size = 0;
    std::string damage;
    bool footerFound = false;
};

XzStreamSize xzStreamEndingAt(ImageStream& stream, std::int64_t end) {
    const auto footer = end >= std::int64_t(XzHeaderSize) ? stream.read(end - 12, 12) : std::nullopt;
    lzma_stream_flags flags{};
    if (!footer || lzma_stream_footer_decode(&flags, footer->data()) != LZMA_OK)
        return {};
    if (flags.backward_size > MaxXzIndexRead || std::int64_t(flags.backward_size) > end - 12)
        return {0, "its index is larger than the check reads", true};
    const auto index = stream.read(end - 12 - std::int64_t(flags.backward_size), flags.backward_size);
    lzma_index* decoded = nullptr;
    std::uint64_t memoryLimit = 16 * 1024 * 1024;
    std::size_t position = 0;
    if (!index || lzma_index_buffer_decode(&decoded, &memoryLimit, nullptr, index->data(), &position,
                                           index->size()) != LZMA_OK)
        return {0, "its index does not decode", true};
    const std::uint64_t size = lzma_index_stream_size(decoded);
    lzma_index_end(decoded, nullptr);
    return {size, {}, true};
}

} // namespace

bool readXz(ImageStream& stream, ImageInfo& info) {
    const auto head = stream.read(0, XzHeaderSize);
    if (!startsWith(head, XzSignature))
        return false;
    info.kind = ImageKind::Xz;
    lzma_stream_flags flags{};
    if (lzma_stream_header_decode(&flags, head->data()) != LZMA_OK) {
        info.damage = "its stream header does not check out";
        return true;
    }
    // Streams are followed back from the data's end; the first must begin at byte 0.
    std::int64_t end = stream.size();
    for (unsigned n = 1; n <= MaxXzStreams; ++n) {
        const XzStreamSize found = xzStreamEndingAt(stream, end);
        if (!found.footerFound) {
            info.missingMarks.push_back({EndSource::XzStream, std::max<std::int64_t>(0, end - 12)});
            return true;
        }
        if (!found.damage.empty()) {
            info.damage = found.damage;
            return true;
        }
        const std::int64_t start = end - std::int64_t(found.size);
        if (start <= 0) {
            // A stream that declares more than the data holds before its footer: the data is short of it.
            addFoundEnd(info, EndSource::XzStream, 0, stream.size() - start);
            info.ends.back().number = n;
            return true;
        }
        end = start;
    }
    info.damage = "it holds more streams than the check follows";
    return true;
}

bool readSquashfs(ImageStream& stream, ImageInfo& info) {
    const auto sb = stream.read(0, 96);
    if (!startsWith(sb, SquashfsSignature))
        return false;
    info.kind = ImageKind::Squashfs;
    const unsigned char* s = sb->data();
    const std::uint64_t bytesUsed = le64(s + 40);
    const std::uint64_t idTable = le64(s + 48);
    if (le16(s + 28) != 4 || bytesUsed > MaxPosition || bytesUsed < 96 || idTable >= bytesUsed) {
        info.damage = "its superblock contradicts itself";
        return true;
    }
    addEnd(info, EndSource::SquashfsFilesystem, 0, 0, std::int64_t(bytesUsed));
    // The id table's index lies near the end and points back to metadata before it: found there, the bytes
    // near the end are where the superblock says.
    if (std::int64_t(bytesUsed) > stream.size())
        return true;
    const auto pointer = stream.read(std::int64_t(idTable), 8);
    if (pointer && le64(pointer->data()) >= 96 && le64(pointer->data()) < idTable)
        info.ends.back().found = true;
    else
        info.missingMarks.push_back({EndSource::SquashfsFilesystem, std::int64_t(idTable)});
    return true;
}

} // namespace velkor::image
