#pragma once

#include "core/verify/digest.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// One line of a checksum file: the digest it gives for a file name.
struct ChecksumEntry final {
    DigestKind kind = DigestKind::Sha256;
    std::string name; // as the line gives it, without a leading "./"
    std::string hex;  // lower case
    std::size_t line = 0;
};

// A checksum file read whole: the lines it could use, and what was wrong with the others.
struct ChecksumList final {
    std::string path;
    std::vector<ChecksumEntry> entries;
    // "line 3: ..." for each line that is neither an entry, a comment nor blank; shown, never fatal.
    std::vector<std::string> problems;
};

// Checksum files are small: a larger file is not one, and is never read whole.
inline constexpr std::size_t ChecksumFileLimit = 1 << 20;

// Reads the forms people keep: GNU (`HEX  NAME`, `HEX *NAME`, as sha256sum and md5sum write them, with
// their escaped names), BSD tagged (`SHA256 (NAME) = HEX`) and SFV (`NAME CRC32`, `;` comments). The
// algorithm of a GNU line comes from the file's name (SHA256SUMS, disc.iso.md5) or else from the length
// of the digest. A name that climbs out of the folder (`../x`, `/x`) is a problem, not an entry, and so are
// two entries for one name that disagree. None, with `whyNot`, for a file that cannot be read or is not
// text: binary, or larger than ChecksumFileLimit.
std::optional<ChecksumList> readChecksumList(const std::string& path, std::string& whyNot);

// The line the coreutils tool writes for a file, so that md5sum -c, sha256sum -c, b2sum -c … read it
// back: `HEX  NAME`; for a BLAKE2b of other than 512 bits the tagged `BLAKE2b-256 (NAME) = HEX` of
// b2sum --tag -l 256, which no reader takes for a SHA of the same length. A name holding a backslash, a
// newline or a carriage return is escaped as the tools escape it, the line starting with a backslash.
std::string checksumLine(DigestKind kind, std::string_view hex, std::string_view name);

// Whether a file's name says it holds checksums: SHA256SUMS, *.sha256, *.sha256sum, *.md5, *.sfv, *CHECKSUM …
bool looksLikeChecksumFile(std::string_view fileName);

// The checksum files in a folder, in name order; at most `limit` of them.
std::vector<std::string> checksumFilesIn(const std::string& folder, std::size_t limit = 32);

} // namespace velkor
