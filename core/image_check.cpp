#include "core/image_check.h"

#include "core/posix_file.h"
#include "core/text_format.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

using Sector = std::array<unsigned char, DescriptorSectorSize>;

// The files of an image read as one stream. A file is measured when the stream first reaches it, and is
// held open only while a read still needs it, so a set of thousands of tiny parts costs one descriptor.
class ChainReader final {
public:
    explicit ChainReader(const std::vector<std::string>& files) : m_files(files) {}

    // Fills `buffer` from `offset`; `got` is short when the stream ends first. A failure names the file.
    std::optional<std::string> read(std::int64_t offset, unsigned char* buffer, std::size_t size,
                                    std::size_t& got) {
        got = 0;
        const std::int64_t end = offset + static_cast<std::int64_t>(size);
        while (m_measuredEnd < end && m_pieces.size() < m_files.size()) {
            if (auto failure = measureNext())
                return failure;
        }
        for (std::size_t i = 0; i < m_pieces.size() && offset + static_cast<std::int64_t>(got) < end; ++i) {
            Piece& piece = m_pieces[i];
            const std::int64_t at = offset + static_cast<std::int64_t>(got);
            if (piece.start + piece.size <= at)
                continue;
            const std::int64_t count = std::min(end, piece.start + piece.size) - at;
            if (auto failure = readPiece(i, at - piece.start, buffer + got, count))
                return failure;
            got += static_cast<std::size_t>(count);
            // Reads move forward: a piece passed now is not needed again.
            if (piece.start + piece.size <= end)
                piece.fd.reset();
        }
        return std::nullopt;
    }

private:
    struct Piece final {
        std::int64_t start = 0;
        std::int64_t size = 0;
        Descriptor fd;
    };

    std::optional<std::string> openFile(std::size_t index, Descriptor& fd, struct stat& st) {
        const std::string& path = m_files[index];
        // Non-blocking, so that a pipe in the list cannot hold the open; it is refused just below.
        fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!fd.isOpen())
            return path + ": " + errorText(errno);
        if (::fstat(fd.get(), &st) != 0)
            return path + ": " + errorText(errno);
        if (!S_ISREG(st.st_mode))
            return path + ": not a regular file";
        return std::nullopt;
    }

    std::optional<std::string> measureNext() {
        Piece piece;
        struct stat st {};
        if (auto failure = openFile(m_pieces.size(), piece.fd, st))
            return failure;
        piece.start = m_measuredEnd;
        piece.size = st.st_size;
        m_measuredEnd += piece.size;
        m_pieces.push_back(std::move(piece));
        return std::nullopt;
    }

    std::optional<std::string> readPiece(std::size_t index, std::int64_t from, unsigned char* buffer,
                                         std::int64_t count) {
        Piece& piece = m_pieces[index];
        if (!piece.fd.isOpen()) {
            struct stat st {};
            if (auto failure = openFile(index, piece.fd, st))
                return failure;
        }
        std::int64_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(piece.fd.get(), buffer + done, static_cast<std::size_t>(count - done),
                                      static_cast<off_t>(from + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return m_files[index] + ": " + errorText(errno);
            if (n == 0)
                return m_files[index] + ": changed while being read: it ends before its " +
                       groupThousands(piece.size, ",") + " bytes";
            done += n;
        }
        return std::nullopt;
    }

    const std::vector<std::string>& m_files;
    std::vector<Piece> m_pieces;
    std::int64_t m_measuredEnd = 0;
};

std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 |
           std::uint32_t(p[0]) << 24;
}
std::uint16_t littleEndian16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint16_t bigEndian16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[1] | p[0] << 8);
}

std::string_view identifierOf(const Sector& sector) {
    return {reinterpret_cast<const char*>(sector.data()) + 1, 5};
}

// The label as a terminal may show it: padding (spaces, or the zeros some tools write) trimmed, anything
// else but printable ASCII made '?'.
std::string volumeLabel(const unsigned char* field, std::size_t size) {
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
    if (sector[6] != 1)
        return "its primary volume descriptor has version " + std::to_string(sector[6]) + ", not 1";
    const std::uint32_t blocks = littleEndian32(&sector[80]);
    if (blocks != bigEndian32(&sector[84]))
        return "the two copies of its volume space size differ (" + std::to_string(blocks) + " and " +
               std::to_string(bigEndian32(&sector[84])) + ")";
    const std::uint16_t blockSize = littleEndian16(&sector[128]);
    if (blockSize != bigEndian16(&sector[130]))
        return "the two copies of its logical block size differ (" + std::to_string(blockSize) + " and " +
               std::to_string(bigEndian16(&sector[130])) + ")";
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
    info.declaredSize = declared;
    info.volumeId = volumeLabel(&sector[40], 32);
    return std::nullopt;
}

} // namespace

ImageInfo inspectImage(const std::vector<std::string>& files) {
    ChainReader chain(files);
    Sector sector{};
    ImageInfo info;
    bool primaryFound = false;
    bool terminated = false;
    bool extendedAreaBegun = false;
    bool cutOff = false;
    const std::int64_t endSector = FirstDescriptorSector + DescriptorScanSectors;
    for (std::int64_t at = FirstDescriptorSector; at < endSector; ++at) {
        std::size_t got = 0;
        if (auto failure = chain.read(at * DescriptorSectorSize, sector.data(), sector.size(), got)) {
            ImageInfo unreadable;
            unreadable.kind = ImageKind::Unreadable;
            unreadable.reason = std::move(*failure);
            return unreadable;
        }
        if (got < sector.size()) {
            // A primary descriptor read whole is trusted even when the set is cut off after it: that is
            // just what an image missing most of its parts looks like.
            if (primaryFound) {
                cutOff = true;
                break;
            }
            return notRecognised(at == FirstDescriptorSector ? "it ends before the end of sector 16"
                                                             : "it ends inside its volume descriptors");
        }
        const std::string_view id = identifierOf(sector);
        if (!terminated) {
            if (id != "CD001") {
                if (at == FirstDescriptorSector && id == "BEA01")
                    return notRecognised("a UDF volume without ISO 9660 descriptors");
                if (at == FirstDescriptorSector)
                    return notRecognised("no volume descriptor at byte 32,768");
                return notRecognised(sectorText(at) + " breaks its volume descriptor set");
            }
            const unsigned type = sector[0];
            if (type == 1 && !primaryFound) {
                if (auto reason = readPrimaryDescriptor(sector, at, info))
                    return notRecognised(std::move(*reason));
                primaryFound = true;
            } else if (type == 255) {
                if (!primaryFound)
                    return notRecognised("its volume descriptor set has no primary volume descriptor");
                if (info.declaredSize < (at + 1) * DescriptorSectorSize)
                    return notRecognised("its volume space size ends before its own volume descriptors");
                terminated = true;
            }
            continue;
        }
        // After the set, a UDF disc carries its volume recognition sequence: BEA01, NSR02 or NSR03, TEA01.
        if (id == "BEA01") {
            extendedAreaBegun = true;
        } else if ((id == "NSR02" || id == "NSR03") && extendedAreaBegun) {
            info.udf = true;
        } else if (id == "TEA01" || (id != "CD001" && id != "BOOT2" && id != "CDW02")) {
            break;
        }
    }
    if (!primaryFound)
        return notRecognised("no primary volume descriptor within " + sectorText(endSector - 1));
    // A set cut off by the end of the data is what an image missing most of its parts looks like; one that
    // goes on without a terminator is not a volume to trust.
    if (!terminated && !cutOff)
        return notRecognised("its volume descriptor set has no terminator up to " +
                             sectorText(endSector - 1));
    info.kind = ImageKind::Iso9660;
    return info;
}

std::optional<std::int64_t> missingBytes(const ImageInfo& info, std::int64_t heldBytes) {
    if (info.kind != ImageKind::Iso9660 || info.declaredSize <= heldBytes)
        return std::nullopt;
    return info.declaredSize - heldBytes;
}

std::string imageDescription(const ImageInfo& info) {
    const std::string kind = info.udf ? "ISO 9660/UDF image" : "ISO 9660 image";
    return info.volumeId.empty() ? kind + " without a volume label" : kind + " \"" + info.volumeId + "\"";
}

std::string imageVerdictText(const ImageInfo& info, std::int64_t heldBytes, std::string_view groupSeparator) {
    switch (info.kind) {
    case ImageKind::Iso9660:
        if (const auto missing = missingBytes(info, heldBytes))
            return imageDescription(info) + ", declares " +
                   groupThousands(info.declaredSize, groupSeparator) + " bytes: short by " +
                   groupThousands(*missing, groupSeparator) + " bytes";
        return imageDescription(info) + ", " + groupThousands(info.declaredSize, groupSeparator) +
               " bytes: complete";
    case ImageKind::NotRecognised:
        return "not recognised as an ISO 9660 image (" + info.reason + ")";
    case ImageKind::Unreadable:
        break;
    }
    return info.reason;
}

} // namespace velkor
