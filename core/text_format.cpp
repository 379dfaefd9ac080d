/*
 * Turns numbers and elapsed times into display text, and compares names without regard to ASCII
 * case. Both number formatters take their digits from one helper that drops the sign, then put "-"
 * in front themselves. The two elapsed-time functions round to whole tenths in integer arithmetic
 * and share the step that places the separator. No state is kept between calls, and no locale is
 * read here: separators come in from the caller.
 */
#include "core/text_format.h"

#include <algorithm>
#include <cstdlib>

namespace velkor {

namespace {

// Decimal digits of |value|, also for the most negative number.
std::string magnitudeDigits(std::int64_t value) {
    // Negating in unsigned arithmetic wraps instead of overflowing, so the lowest 64-bit value
    // yields 9223372036854775808, which no signed 64-bit integer can hold.
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return std::to_string(magnitude);
}

// t tenths written as "t div 10", separator, "t mod 10".
std::string tenthsText(std::int64_t tenths, std::string_view decimalSeparator) {
    const std::string sep = separatorFromSetting(decimalSeparator, ".");
    return std::to_string(tenths / 10) + sep + std::to_string(tenths % 10);
}

} // namespace

std::string separatorFromSetting(std::string_view setting, std::string_view longFallback) {
    if (setting.empty())
        return {};
    // A locale separator may be one character of several UTF-8 bytes (a narrow no-break space).
    std::size_t characters = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the three bytes E2 80
    // AF count as one character.
    for (unsigned char c : setting)
        characters += (c & 0xC0) != 0x80;
    return characters == 1 ? std::string(setting) : std::string(longFallback);
}

bool asciiCaseInsensitiveEqual(std::string_view a, std::string_view b) {
    // Bytes outside A-Z pass unchanged, so accented UTF-8 letters must match exactly and the
    // result does not depend on the locale.
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string groupThousands(std::int64_t value, std::string_view separator) {
    const std::string digits = magnitudeDigits(value);
    std::string out = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The digits still to come decide the break: 1234567 gets separators before "2" (six left)
        // and "5" (three left). The test on i keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return out;
}

std::string elapsedSecondsText(std::int64_t elapsedMs, std::string_view decimalSeparator) {
    // Adding half a tenth before the division rounds up: 1250 ms becomes 13 tenths, "1.3" with a
    // point.
    return tenthsText((elapsedMs + 50) / 100, decimalSeparator);
}

std::string elapsedMinutesText(std::int64_t elapsedMs, std::string_view decimalSeparator) {
    // A tenth of a minute is 6000 ms, so 90000 ms gives 15 tenths, "1.5".
    return tenthsText((elapsedMs + 3000) / 6000, decimalSeparator);
}

std::string fixedGroupsText(std::int64_t value) {
    // Zero has no digits here, so its picture is just the three group spaces.
    const std::string digits = value == 0 ? std::string() : magnitudeDigits(value);
    constexpr std::size_t places = 12;
    // Digits beyond twelve all go into the first place, ungrouped.
    const std::size_t extra = digits.size() > places ? digits.size() - places : 0;
    std::string out = value < 0 ? "-" : "";
    const std::size_t firstDigitPlace = digits.size() >= places ? 0 : places - digits.size();
    std::size_t next = 0;
    for (std::size_t place = 0; place < places; ++place) {
        if (place > 0 && place % 3 == 0)
            out += ' ';
        if (place < firstDigitPlace)
            continue;
        // With 13 digits extra is 1 and the first place takes two, so 1234567890123 becomes "1234
        // 567 890 123".
        const std::size_t take = (place == 0) ? extra + 1 : 1;
        out.append(digits, next, take);
        next += take;
    }
    return out;
}

} // namespace velkor
