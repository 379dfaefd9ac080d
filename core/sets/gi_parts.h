#pragma once

#include "core/base/file_identity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// Size in bytes of the file at path (a link counts as its target), or -1 when there is no such file
// or the name is a folder. The file is never opened.
std::int64_t ProbeFileSize(const std::string& path);

// Name of data part `number` (1-based) of the set whose main file is mainPath:
// folder + base name + " (1" + number + ").gi".
std::string partFileName(std::string_view mainPath, std::uint64_t number);

// A data part's name taken apart: the set it belongs to (its folder and base name, as partFileName takes
// them) and its number.
struct PartName final {
    std::string set;
    std::uint64_t number = 0;
};

// The set and number of a path named as a data part, `B (1N).gi` with N written without leading zeros;
// nothing for any other name.
std::optional<PartName> partNameOf(std::string_view path);

struct PartSet final {
    std::vector<std::string> files;
    // Each part as it was found, for the join to check that it is still that file.
    std::vector<std::optional<FileStamp>> stamps;
    std::int64_t totalSize = 0;
    std::size_t partCount() const { return files.size(); }
};

// The main file of the set that a data part's name belongs to ("img/disc (13).gi" -> "img/disc.gi"), or
// nothing when the name is not a data part's. The name alone decides; no file is looked at.
std::optional<std::string> mainFileOfPart(std::string_view partPath);

// Finds the data parts of a Global Image set in number order; the first missing number ends the set.
// The main file itself is never read and need not exist.
PartSet FindGiParts(std::string_view mainPath);

// How many numbers past a gap are probed by name when the folder cannot be listed: enough for a run
// of missing parts, few enough to stay quick on a slow share.
inline constexpr std::uint64_t GapProbeSpan = 64;

// What was learnt about data parts past the end of the set found.
struct GapSearch final {
    // The lowest part that exists although a lower number is missing, when one was found.
    std::optional<std::string> beyond;
    // Set when the folder could not be listed: numbers were probed by name up to this one only.
    std::optional<std::uint64_t> probedUpTo;
    // The system's reason the folder could not be listed, when probedUpTo is set.
    std::string whyNotListed;
};

// A data part that exists although a lower number is missing: the set found ends at the gap, so the
// image joined from it would be short. Lists the folder; when that fails, probes the GapProbeSpan
// numbers past the gap by name.
GapSearch partBeyondGap(std::string_view mainPath, std::size_t partCount);

} // namespace velkor
