/*
 * Formats a join's byte counts and optional speed as one line of text. The percentage and counts
 * are always there; speed and time left are added together, and only for a known speed above zero.
 * Both separators come from the caller, so nothing here depends on a locale.
 */
#include "Main/JoinProgress.h"

#include "core/text_format.h"

#include <algorithm>
#include <cmath>

namespace velkor {

namespace {

constexpr std::string_view Dash = " \u2014 ";

std::string oneDecimal(double value, std::string_view decimalSeparator) {
    // Rounding to whole tenths first lets a carry reach the integer part: 9.96 becomes 100 tenths,
    // shown as 10.0.
    const auto tenths = static_cast<std::int64_t>(std::llround(value * 10));
    return std::to_string(tenths / 10) + std::string(decimalSeparator) + std::to_string(tenths % 10);
}

std::string speedText(double bytesPerSecond, std::string_view decimalSeparator) {
    constexpr double KiB = 1024;
    constexpr double MiB = KiB * 1024;
    constexpr double GiB = MiB * 1024;
    if (bytesPerSecond >= GiB)
        return oneDecimal(bytesPerSecond / GiB, decimalSeparator) + " GiB/s";
    if (bytesPerSecond >= MiB)
        return oneDecimal(bytesPerSecond / MiB, decimalSeparator) + " MiB/s";
    return oneDecimal(bytesPerSecond / KiB, decimalSeparator) + " KiB/s";
}

std::string twoDigits(std::int64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// Rounded up, so that "0:00 left" only comes with the last byte.
std::string timeLeftText(double seconds) {
    // For example, 3725.2 seconds become 3726, shown as "1:02:06 left"; below an hour the minutes
    // lead, without padding.
    const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole / 60 % 60;
    const std::string rest = twoDigits(whole % 60) + " left";
    if (hours > 0)
        return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + rest;
    return std::to_string(minutes) + ":" + rest;
}

} // namespace

std::string joinProgressText(const JoinProgress& progress, std::string_view groupSeparator,
                             std::string_view decimalSeparator) {
    // Integer division rounds down, so 999 of 1000 bytes is 99%. An empty total gives 0% instead
    // of dividing by zero.
    const std::int64_t percent = progress.total > 0 ? progress.copied * 100 / progress.total : 0;
    std::string text = std::to_string(percent) + "%" + std::string(Dash) +
                       groupThousands(progress.copied, groupSeparator) + " of " +
                       groupThousands(progress.total, groupSeparator) + " bytes";
    if (progress.bytesPerSecond && *progress.bytesPerSecond > 0) {
        // Clamped at zero so that a copied count beyond the total can't give a negative time.
        const double left = static_cast<double>(std::max<std::int64_t>(progress.total - progress.copied, 0));
        text += std::string(Dash) + speedText(*progress.bytesPerSecond, decimalSeparator) +
                std::string(Dash) + timeLeftText(left / *progress.bytesPerSecond);
    }
    return text;
}

} // namespace velkor
