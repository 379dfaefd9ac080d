/*
 * Turns a join's raw byte counts and speed into the text shown to the user. joinProgressText()
 * takes its figures from progressFigures() and only strings them together, so all rounding happens
 * in one place. Speed and time left are filled together or both stay empty, which is why the
 * sentence tests the speed alone before adding the two.
 */
#include "core/join/join_progress.h"

#include "core/base/text_format.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velkor {

namespace {

constexpr std::string_view Dash = " \u2014 ";

// Rounds to whole tenths before splitting, so a carry reaches the integer part: 9.96 becomes 100
// tenths and reads "10.0". Expects a value that is not negative, as the remainder would carry a
// sign of its own.
std::string oneDecimal(double value, std::string_view decimalSeparator) {
    const auto tenths = static_cast<std::int64_t>(std::llround(value * 10));
    return std::to_string(tenths / 10) + std::string(decimalSeparator) + std::to_string(tenths % 10);
}

std::string speedText(double bytesPerSecond, std::string_view decimalSeparator) {
    // The last unit has no upper limit: 2,048 GiB/s stays "2048.0 GiB/s".
    constexpr std::array<std::string_view, 3> units{" KiB/s", " MiB/s", " GiB/s"};
    double value = bytesPerSecond / 1024;
    std::size_t unit = 0;
    // The unit is chosen after rounding, so that 1023.96 KiB/s reads "1.0 MiB/s", not "1024.0 KiB/s".
    while (unit + 1 < units.size() && std::llround(value * 10) >= 10240) {
        value /= 1024;
        ++unit;
    }
    return oneDecimal(value, decimalSeparator) + std::string(units[unit]);
}

std::string twoDigits(std::int64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// Rounded up, so that "0:00 left" only comes with the last byte.
std::string timeLeftText(double seconds) {
    const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
    const std::int64_t hours = whole / 3600;
    // Minutes within the hour: 3,725 seconds are 62 minutes, of which 2 remain, giving "1:02:05
    // left".
    const std::int64_t minutes = whole / 60 % 60;
    const std::string rest = twoDigits(whole % 60) + " left";
    if (hours > 0)
        return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + rest;
    return std::to_string(minutes) + ":" + rest;
}

} // namespace

ProgressFigures progressFigures(const JoinProgress& progress, std::string_view groupSeparator,
                                std::string_view decimalSeparator) {
    // With a total of zero or less, percent keeps its initial 0 and nothing is divided.
    ProgressFigures figures;
    // A total that counts a missing file as -1 may fall short of what was copied: never past 100.
    if (progress.total > 0)
        figures.percent = std::min(progress.copied, progress.total) * 100 / progress.total;
    figures.copied = groupThousands(progress.copied, groupSeparator);
    figures.total = groupThousands(progress.total, groupSeparator);
    // A speed of zero counts as unknown, since the time left divides by it.
    if (progress.bytesPerSecond && *progress.bytesPerSecond > 0) {
        // Held at zero because copied can exceed total, which would make the time negative.
        const double left = static_cast<double>(std::max<std::int64_t>(progress.total - progress.copied, 0));
        figures.speed = speedText(*progress.bytesPerSecond, decimalSeparator);
        figures.timeLeft = timeLeftText(left / *progress.bytesPerSecond);
    }
    return figures;
}

std::string joinProgressText(const JoinProgress& progress, std::string_view groupSeparator,
                             std::string_view decimalSeparator) {
    const ProgressFigures figures = progressFigures(progress, groupSeparator, decimalSeparator);
    std::string text = std::to_string(figures.percent) + "%" + std::string(Dash) + figures.copied + " of " +
                       figures.total + " bytes";
    if (!figures.speed.empty())
        text += std::string(Dash) + figures.speed + std::string(Dash) + figures.timeLeft;
    return text;
}

} // namespace velkor
