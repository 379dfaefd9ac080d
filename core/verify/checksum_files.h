#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velkor {

// How many checksum files are read beside a set, and how many other small files are looked into for
// checksum lines: a folder of downloads may hold thousands.
inline constexpr std::size_t ChecksumFilesRead = 32;
inline constexpr std::size_t SmallFilesLookedInto = 256;

// The checksum files in a folder: those whose names say so first, then the other small text files whose
// first lines are checksum lines, whatever their names; each group in name order, the two together no
// more than ChecksumFilesRead. Files named in `skip` (the set's own) are not looked at.
struct FoundChecksumFiles final {
    std::vector<std::string> named;
    std::vector<std::string> byContent;
    // Left unread by the bounds, in name order: checksum files past the count, small files not looked into.
    std::vector<std::string> unread;
};

FoundChecksumFiles checksumFilesIn(const std::string& folder, const std::vector<std::string>& skip = {});

// One line on what the bounds left unread, naming the first few; empty when nothing was.
std::string unreadChecksumFilesText(const std::vector<std::string>& unread);

} // namespace velkor
