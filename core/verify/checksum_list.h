#pragma once

#include "core/verify/digest.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// One line of a checksum file: the digest it gives for a file name.
struct ChecksumEntry final {
    DigestKind kind = DigestKind::Sha256;
    // Other algorithms the digest may be: its length fits them too, and nothing in the file names one.
    std::vector<DigestKind> alternatives;
    // As the line gives it, without a leading "./"; for a digest alone on its line, the file the checksum
    // file is named after (disc.iso for disc.iso.sha256).
    std::string name;
    std::string hex; // lower case
    std::size_t line = 0;
    std::optional<std::int64_t> size; // the file's size, where the list gives it (Total Commander's .crc)
};

// A checksum file read whole: the lines it could use, and what was wrong with the others.
struct ChecksumList final {
    std::string path;
    std::vector<ChecksumEntry> entries;
    // "line 3: ..." for each line that is neither an entry, a comment nor blank; shown, never fatal.
    std::vector<std::string> problems;
    // PGP clear-signed: the entries come from the signed text alone.
    bool clearSigned = false;
    // The name a Total Commander record (filename=) gives the file it describes.
    std::optional<std::string> recordName;
};

// Checksum files are small: a larger file is not one, and is never read whole.
inline constexpr std::size_t ChecksumFileLimit = 1 << 20;

// Reads the forms the tools write and read, in UTF-8 (with or without its mark) or UTF-16 with its mark,
// lines ending in LF or CRLF:
//   GNU      HEX  NAME, HEX *NAME, HEX NAME, HEX<tab>NAME, \HEX  ESCAPED-NAME (sha256sum, b2sum, md5sum)
//   tagged   SHA256 (NAME) = HEX, BLAKE2b-256 (NAME) = HEX (--tag, cksum), SHA2-256(NAME)= HEX (openssl)
//   SFV      NAME CRC32, ; comments (cksfv)
//   .crc     filename=NAME, size=BYTES, crc32=CRC32 (Total Commander)
//   a digest alone, for the file the checksum file is named after (disc.iso.sha256)
// The algorithm of an untagged digest comes from a "# SHA512 HASH" heading above it (Gentoo's
// .DIGESTS), else the file's name (SHA256SUMS, b2sums.txt, disc.iso.md5), else the digest's length: all
// the algorithms of that length, which the digest computed decides between. A name that climbs out of the
// folder (`../x`, `/x`) is a problem, not an entry, and so are two entries for one name that disagree. A
// clear-signed file gives the entries of its signed text; lines outside it are problems. None, with
// `whyNot`, for a file that cannot be read or is not text: binary, or larger than ChecksumFileLimit.
std::optional<ChecksumList> readChecksumList(const std::string& path, std::string& whyNot);

// The same, from the bytes of a file named `fileName`, already read.
std::optional<ChecksumList> checksumListOf(std::string_view bytes, std::string_view fileName,
                                           std::string& whyNot);

// The line the coreutils tool writes for a file, so that md5sum -c, sha256sum -c, b2sum -c … read it
// back: `HEX  NAME`; for a BLAKE2b of other than 512 bits the tagged `BLAKE2b-256 (NAME) = HEX` of
// b2sum --tag -l 256, which no reader takes for a SHA of the same length. A name holding a backslash, a
// newline or a carriage return is escaped as the tools escape it, the line starting with a backslash.
std::string checksumLine(DigestKind kind, std::string_view hex, std::string_view name);

// Whether a file's name says it holds checksums: SHA256SUMS, sha256sums.txt, *.sha256, *.md5, *.sfv,
// *.crc, *CHECKSUM*, *.DIGESTS … Signatures of such files (.sign, .asc, .gpg, .sig) are not.
bool looksLikeChecksumFile(std::string_view fileName);

// Whether a file's name marks it as a signature of another file.
bool looksLikeSignatureFile(std::string_view fileName);

} // namespace velkor
