#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// Part numbers cannot tell that the last parts of a set are missing; the image's own descriptors can.
// An ISO 9660 volume (and the ISO 9660 bridge of a UDF disc) declares its size in its primary volume
// descriptor, at sector 16.

// Volume descriptors sit in 2048-byte sectors whatever the logical block size.
inline constexpr std::int64_t DescriptorSectorSize = 2048;
inline constexpr std::int64_t FirstDescriptorSector = 16;
// How many sectors from sector 16 are read at most, descriptors and UDF recognition together: real
// discs use a handful, so a hostile image cannot make the check read more than 128 KiB.
inline constexpr std::int64_t DescriptorScanSectors = 64;

enum class ImageKind {
    Iso9660,       // declared size known
    NotRecognised, // readable, but not an ISO 9660 volume this check can trust; `reason` says why
    Unreadable,    // a file could not be opened or read; `reason` names it
};

struct ImageInfo final {
    ImageKind kind = ImageKind::NotRecognised;
    std::string reason;
    // Iso9660 only. The label has its padding trimmed and anything but printable ASCII replaced by '?',
    // so that it can be shown on a terminal as it is.
    std::string volumeId;
    std::uint32_t volumeBlocks = 0;
    std::uint32_t blockSize = 0;
    std::int64_t declaredSize = 0;
    bool udf = false; // a UDF volume recognition sequence follows the ISO 9660 descriptors
};

// Reads the volume descriptors of the image made of `files` joined in this order, across the boundaries
// between them; only the first ones needed are opened, and only a few sectors are read.
ImageInfo inspectImage(const std::vector<std::string>& files);

// How many bytes the image lacks when `heldBytes` are all there is of it; nothing when it is whole or was
// not recognised. Bytes past the declared size (padding) are normal.
std::optional<std::int64_t> missingBytes(const ImageInfo& info, std::int64_t heldBytes);

// `ISO 9660 image "LABEL"`, or `ISO 9660/UDF image "LABEL"`.
std::string imageDescription(const ImageInfo& info);

// One line on what a finished image is, for a file of `heldBytes`:
// `ISO 9660 image "LABEL", 734,003,200 bytes: complete`, or
// `ISO 9660 image "LABEL", declares 734,003,200 bytes: short by 104,857,600 bytes`, or
// `not recognised as an ISO 9660 image (reason)`, or the reason it could not be read.
std::string imageVerdictText(const ImageInfo& info, std::int64_t heldBytes, std::string_view groupSeparator);

} // namespace velkor
