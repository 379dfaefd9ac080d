#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// How far a join got.
struct JoinProgress final {
    std::int64_t copied = 0;
    std::int64_t total = 0;
    // Known only while the join copies.
    std::optional<double> bytesPerSecond;
};

// The figures both front ends show, with one rounding and one set of units.
struct ProgressFigures final {
    // Whole percent, rounded down: it never says 100 before the last byte.
    std::int64_t percent = 0;
    std::string copied; // "1,234,567,890"
    std::string total;
    // "85.3 MiB/s" (KiB/s, MiB/s or GiB/s) and "0:20 left" (h:mm:ss past an hour, rounded up so that
    // "0:00 left" only comes with the last byte); empty while the speed is not known.
    std::string speed;
    std::string timeLeft;
};

ProgressFigures progressFigures(const JoinProgress& progress, std::string_view groupSeparator,
                                std::string_view decimalSeparator);

// "42% — 1,234,567,890 of 2,939,000,000 bytes — 85.3 MiB/s — 0:20 left", as the join page shows it; the
// speed and the time left are there only when the speed is known.
std::string joinProgressText(const JoinProgress& progress, std::string_view groupSeparator,
                             std::string_view decimalSeparator);

} // namespace velkor
