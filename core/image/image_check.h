#pragma once

#include "core/image/image_stream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// Part numbers cannot tell that the last parts of a set are missing; the image's own structures can.
// Every structure that says where the image ends is read, across the boundaries between parts, and the
// largest end wins: the ISO 9660 volume space, MBR partitions (an isohybrid image's partition covers its
// padding to a megabyte boundary), the GPT (its backup header is the image's last sector) and its
// partitions, an Apple partition map, El Torito boot images past the volume, and UDF (partition, volume
// descriptor sequences, closing anchor). Where the layout puts a mark at its very end (the GPT backup
// header, the UDF closing anchor), the mark is looked for there: "complete" then means found. What
// "complete" proves is that every byte the image declares is there; it says nothing of their content.

// Volume descriptors sit in 2048-byte sectors whatever the logical block size.
inline constexpr std::int64_t DescriptorSectorSize = 2048;
inline constexpr std::int64_t FirstDescriptorSector = 16;
// How many sectors from sector 16 are read at most, descriptors and UDF recognition together: real
// discs use a handful, so a hostile image cannot make this step read more than 128 KiB.
inline constexpr std::int64_t DescriptorScanSectors = 64;

// What the bytes are: each kind is recognised by its own mark (a signature, descriptors at sector 16) and
// says where it ends in its own way.
enum class ImageKind {
    Iso9660,       // an ISO 9660 volume, with or without a UDF bridge
    Udf,           // a UDF volume without ISO 9660 descriptors
    RawDisk,       // a disk image known only by its partition tables (MBR, GPT, Apple)
    SevenZip,      // the start header gives the end of the header database
    Zip,           // the end of central directory record, and the directory it points to
    Tar,           // headers chained to the end-of-archive blocks
    Xz,            // each stream's footer and index give the stream's size
    Squashfs,      // the superblock's bytes used
    Vhd,           // a virtual hard disk: its footer closes it
    NotRecognised, // readable, but not data this check can trust; `reason` says why
    Unreadable,    // a file could not be measured or read; `reason` names it
};

// The structures that say where an image ends, in the order a tie is named.
enum class EndSource {
    Iso9660Volume,
    GptBackupHeader,
    GptPartition,
    MbrPartition,
    ApplePartition,
    ElToritoImage,
    UdfAnchor, // the anchor at sector 256, when the data ends before it
    UdfPartition,
    UdfDescriptors, // `number` 1: the main volume descriptor sequence, 2: the reserve one
    UdfClosingAnchor,
    UdfVat,         // the virtual allocation table that closes a write-once UDF volume
    SevenZipHeader, // the header database the start header points to
    ZipCentralDirectory,
    ZipEndRecord,      // the end of central directory record
    ZipEndRecordAtEnd, // the same record, looked for where the data ends
    ZipLocalHeader,    // the first entry's header, at byte 0
    TarEndBlocks,
    TarHeader, // the header of entry `number`
    XzStream,  // stream `number`, counted from the end
    XzStreamHeader,
    SquashfsFilesystem,
    VhdFooter,
    VhdBlock,    // the data block of the block allocation table's entry `number`
    DataPastEnd, // bytes past the end a format declares exactly
};

// Where one structure lies, in bytes from the start of the image.
struct DeclaredEnd final {
    EndSource source = EndSource::Iso9660Volume;
    unsigned number = 0; // partition, boot entry or sequence number; 0 where there is only one
    std::int64_t start = 0;
    std::int64_t end = 0; // one past its last byte
    // Only a lower bound: the UDF closing anchor, not found, lies at least one block past the last
    // UDF structure.
    bool atLeast = false;
    // The mark this structure is (GPT backup header, UDF closing anchor) was found at its place.
    bool found = false;
};

// A mark looked for at its declared place and found to be something else, though the data reaches it.
struct MissingMark final {
    EndSource source = EndSource::GptBackupHeader;
    std::int64_t at = 0;
};

struct ImageInfo final {
    ImageKind kind = ImageKind::NotRecognised;
    std::string reason;
    // The label has its padding trimmed and anything but printable ASCII replaced by '?', so that it can
    // be shown on a terminal as it is. The ISO 9660 volume's, or for UDF alone the logical volume's.
    std::string volumeId;
    // ISO 9660 only.
    std::uint32_t volumeBlocks = 0;
    std::uint32_t blockSize = 0;
    bool udf = false; // a UDF volume recognition sequence (after the ISO 9660 descriptors, or alone)
    bool mbr = false; // partition tables believed: an MBR with partitions other than GPT's protective one
    bool gpt = false;
    bool appleMap = false;
    // Every end found, and the largest of them.
    std::vector<DeclaredEnd> ends;
    std::int64_t declaredSize = 0;
    std::vector<MissingMark> missingMarks;
    // Set when the structures that would prove the image's end contradict themselves (an ISO 9660 volume
    // descriptor whose two copies of a size differ, a 7z start header whose CRC fails): no proof either way.
    std::string damage;
    // The bytes of all the files together, as measured by the check.
    std::int64_t dataBytes = 0;
    ImageReadStats reads;
};

// Reads the structures of the image made of `files` joined in this order, across the boundaries between
// them. Every file is measured; only the few needed are opened, one at a time, and at most
// MaxCheckReadBytes are read.
ImageInfo inspectImage(const std::vector<std::string>& files);

enum class Completeness {
    Complete,      // every byte the image declares is there, and its end mark where it has one
    Short,         // the image declares more bytes than there are
    EndNotFound,   // the bytes are there, but the mark that closes the image is not at its place
    NotRecognised, // not an image this check reads
    CannotCheck,   // a file could not be measured or read, or the image's own structures contradict
                   // themselves: nothing can be said
    NotOneFile,    // the inputs are archives or volumes of their own, each with its header: no plain split
};

// The one verdict that every front end renders.
struct ImageVerdict final {
    Completeness state = Completeness::NotRecognised;
    std::string description; // `ISO 9660 image "LABEL" with GPT`
    std::int64_t declaredSize = 0;
    bool atLeast = false; // declaredSize (and missingBytes) are lower bounds
    std::int64_t heldBytes = 0;
    std::int64_t missingBytes = 0;     // Short only
    DeclaredEnd setBy;                 // the structure whose end is declaredSize
    std::optional<DeclaredEnd> cutAt;  // Short: the first structure the bytes held do not reach
    std::optional<MissingMark> absent; // EndNotFound: the mark that is not where it belongs
    std::string reason;                // NotRecognised, CannotCheck, NotOneFile
    // Set by the caller when the names claim a disc image (a Global Image set, an output named .iso, .img,
    // .udf): content not recognised is then no image as claimed, and not joined unasked.
    bool namedAsImage = false;
};

// Judges the image `info` describes when `heldBytes` are all there is of it.
ImageVerdict judgeImage(const ImageInfo& info, std::int64_t heldBytes);

// What a structure is called in a verdict: "the ISO 9660 volume", "GPT partition 2", ...
std::string endSourceName(const DeclaredEnd& end);

// `ISO 9660 image "LABEL" with GPT`, `ISO 9660/UDF image "LABEL"`, `UDF image without a volume label`.
std::string imageDescription(const ImageInfo& info);

// One line on what the image is:
// `ISO 9660 image "LABEL" with GPT, 4,712,300,544 bytes (backup header found at the end): complete`,
// `ISO 9660 image "LABEL", declares 734,003,200 bytes (end of the ISO 9660 volume): short by 104,857,600
// bytes, it ends inside the ISO 9660 volume`, `... but its GPT backup header is not at byte N: not
// complete`, `content not recognised (reason): whether it is complete was not checked`, or the reason it
// could not be checked.
std::string verdictText(const ImageVerdict& verdict, std::string_view groupSeparator);

// What a verdict that stops a join means for the `inputs` ("parts", "files") it was made of:
// `its last parts seem missing`, `its parts seem out of order or damaged`, `it cannot be told whether
// it is complete`; empty for a complete or unrecognised image, which are joined without a word.
std::string verdictConsequence(const ImageVerdict& verdict, std::string_view inputs);

// True for the verdicts a join goes on with unasked: complete, or content not recognised where the names
// claim no disc image (the join then says that whether it is complete was not checked).
bool joinsUnasked(const ImageVerdict& verdict);

// Whether a file name claims a disc image by its extension: .iso, .img, .udf in any letter case.
bool namesADiscImage(std::string_view fileName);

// When the inputs are archives of their own rather than pieces of one file: the first input is a RAR
// archive (RAR volumes each carry their headers), or a later input starts with the same format header as
// the first, where a plain split would continue the first. Reads the first bytes of each input; the
// reason names the input and what to use instead.
std::optional<std::string> separateArchives(const std::vector<std::string>& files);

// verdictText(judgeImage(info, heldBytes), groupSeparator).
std::string imageVerdictText(const ImageInfo& info, std::int64_t heldBytes, std::string_view groupSeparator);

} // namespace velkor
