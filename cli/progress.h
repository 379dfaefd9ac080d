#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velkor::cli {

struct ProgressState final {
    std::string fileName; // without folder; empty before the first file
    std::size_t fileIndex = 0;
    std::size_t fileCount = 0;
    std::int64_t copied = 0;
    std::int64_t total = 0;
    std::int64_t elapsedMs = 0;
};

// One progress line without line ending, at most `width` characters wide (the file name gives way).
std::string progressLine(const ProgressState& state, std::size_t width);

// Columns of the terminal on this descriptor, or 80.
std::size_t terminalWidth(int fd);

} // namespace velkor::cli
