#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

// The separator a locale setting stands for: itself when it is one character, `longFallback` when it
// is longer, nothing when it is empty.
std::string separatorFromSetting(std::string_view setting, std::string_view longFallback);

// Equal but for the case of ASCII letters.
bool asciiCaseInsensitiveEqual(std::string_view a, std::string_view b);

// Whole number with `separator` between groups of three digits counted from the right.
std::string groupThousands(std::int64_t value, std::string_view separator);

// Elapsed time texts with one decimal, rounded half away from zero: seconds and minutes.
std::string elapsedSecondsText(std::int64_t elapsedMs, std::string_view decimalSeparator);
std::string elapsedMinutesText(std::int64_t elapsedMs, std::string_view decimalSeparator);

// The manual list's total in the fixed "### ### ### ###" picture (twelve places, always three spaces
// between the four groups, extra leading digits in the first place, "-" before everything).
std::string fixedGroupsText(std::int64_t value);

} // namespace velkor
