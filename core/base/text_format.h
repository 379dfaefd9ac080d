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

// ASCII letters in lower case; other bytes (UTF-8 among them) stay as they are.
std::string lowerAscii(std::string_view text);

// Without the blanks at either end: spaces, tabs, carriage returns, vertical tabs and form feeds. A line
// break is no blank: text that holds one is more than one line, and its reader must say so.
std::string_view trimmed(std::string_view text);

// Whole number with `separator` between groups of three digits counted from the right.
std::string groupThousands(std::int64_t value, std::string_view separator);

// A count of bytes for a sentence: "1 byte", "1,234 bytes".
std::string byteCountText(std::int64_t value, std::string_view separator);

// A file name as a message may show it on one line: unchanged when it is printable UTF-8, otherwise quoted
// and escaped as coreutils does ('a'$'\n''b'), so a newline or a stray byte never breaks or garbles a line.
std::string displayName(std::string_view name);

// Elapsed time texts with one decimal, rounded half away from zero: seconds and minutes.
std::string elapsedSecondsText(std::int64_t elapsedMs, std::string_view decimalSeparator);
std::string elapsedMinutesText(std::int64_t elapsedMs, std::string_view decimalSeparator);

// The manual list's total in the fixed "### ### ### ###" picture (twelve places, always three spaces
// between the four groups, extra leading digits in the first place, "-" before everything).
std::string fixedGroupsText(std::int64_t value);

} // namespace velkor
