#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// How far a join got, as its progress bar tells it.
struct JoinProgress final {
    std::int64_t copied = 0;
    std::int64_t total = 0;
    // Known only while the join copies.
    std::optional<double> bytesPerSecond;
};

// "42% — 1,234,567,890 of 2,939,000,000 bytes — 85.3 MiB/s — 0:20 left": the percentage never reaches 100
// before the last byte, and the speed and the time left are there only when the speed is known.
std::string joinProgressText(const JoinProgress& progress, std::string_view groupSeparator,
                             std::string_view decimalSeparator);

} // namespace velkor
