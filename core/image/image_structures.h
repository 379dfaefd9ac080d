#pragma once

// The readers of the structures that say where an image ends, shared by image_check.cpp; not for use
// outside the image check. Each reader believes a value only once it has checked it, reads within its
// own cap (named beside it), and adds what it found to the ImageInfo.
#include "core/image/image_check.h"
#include "core/image/image_stream.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkor::image {

inline std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint16_t be16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[1] | p[0] << 8);
}
inline std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 |
           std::uint32_t(p[0]) << 24;
}
inline std::uint64_t le64(const unsigned char* p) {
    return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
}
inline std::uint64_t be64(const unsigned char* p) {
    return std::uint64_t(be32(p)) << 32 | std::uint64_t(be32(p + 4));
}

// zlib's CRC-32, as GPT, 7z and xz compute theirs.
std::uint32_t crc32(const unsigned char* data, std::size_t size);

// A label as a terminal may show it: padding (spaces, or the zeros some tools write) trimmed, anything
// else but printable ASCII made '?'.
std::string printableLabel(const unsigned char* field, std::size_t size);

void addEnd(ImageInfo& info, EndSource source, unsigned number, std::int64_t start, std::int64_t end);

// The MBR, the GPT with its backup header and partitions, and the Apple partition map, from the first
// sectors of the image. Reads at most 512 + 512 + MaxGptEntryBytes + 512 + MaxAppleEntries * 512 bytes.
inline constexpr std::int64_t MaxGptEntryBytes = 32 * 1024;
inline constexpr std::uint32_t MaxAppleEntries = 32;
void readPartitionTables(ImageStream& stream, ImageInfo& info);

// The boot images the El Torito catalog at `catalogSector` points to. Reads one 2048-byte sector.
void readElTorito(ImageStream& stream, std::uint32_t catalogSector, ImageInfo& info);

// The UDF anchor at sector 256, the partition and sequences its main (or reserve) volume descriptor
// sequence declares, and the closing anchor at the end; returns the logical volume's label, or nothing
// when there is no anchor and partition to trust. Reads at most 4 * 512 (anchor at 256 for each block
// size) + 2 * MaxUdfSequenceBlocks * 512 (main, then reserve sequence) + 512 (start of the reserve
// sequence) + 8 * 512 (closing anchor) bytes.
inline constexpr std::uint32_t MaxUdfSequenceBlocks = 32;
std::optional<std::string> readUdf(ImageStream& stream, ImageInfo& info);

// The headers the formats start with, shared by their readers and the check for inputs that are archives
// of their own.
inline constexpr std::string_view SevenZipSignature("7z\xBC\xAF\x27\x1C", 6);
inline constexpr std::string_view ZipEntrySignature("PK\x03\x04", 4);
inline constexpr std::string_view XzSignature("\xFD"
                                              "7zXZ\0",
                                              6);
inline constexpr std::string_view SquashfsSignature("hsqs", 4);
inline constexpr std::string_view VhdSignature("conectix", 8);
inline constexpr std::string_view RarSignature("Rar!\x1A\x07", 6);
inline constexpr std::string_view Qcow2Signature("QFI\xFB", 4);

// Whether `bytes` were read and begin with `signature`.
inline bool startsWith(const std::optional<std::vector<unsigned char>>& bytes, std::string_view signature) {
    return bytes && bytes->size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes->begin(),
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// The formats known by a signature at byte 0 (or, for tar, at byte 257; for a fixed VHD, in its last
// sector). Each returns false when the data is not its format, and leaves `info` as it was; true when it
// is, with `info` filled: the kind, the ends its structures declare, the marks missing at their place, or
// the damage that leaves its end unproven. Each reads within its own cap, named in its source.
bool readSevenZip(ImageStream& stream, ImageInfo& info);
bool readZip(ImageStream& stream, ImageInfo& info);
bool readTar(ImageStream& stream, ImageInfo& info);
bool readXz(ImageStream& stream, ImageInfo& info);
bool readSquashfs(ImageStream& stream, ImageInfo& info);
bool readVhd(ImageStream& stream, ImageInfo& info);

} // namespace velkor::image
