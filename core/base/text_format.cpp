/*
 * Turns numbers, durations and file names into display text, and holds small ASCII helpers for
 * comparing and trimming. Numbers are grouped from the digits of their magnitude, with the sign
 * put in front separately. displayName decodes names as UTF-8 through printableCharacterLength and
 * quotes those with unprintable bytes. Case is folded for ASCII letters only, so the result
 * doesn't depend on the locale.
 */
#include "core/base/text_format.h"

#include <algorithm>
#include <cstdlib>

namespace velkor {

namespace {

// Decimal digits of |value|, also for the most negative number.
std::string magnitudeDigits(std::int64_t value) {
    // Negating as unsigned is defined for every value; the most negative one gives
    // 9223372036854775808, which a signed 64-bit integer cannot hold.
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return std::to_string(magnitude);
}

// t tenths written as "t div 10", separator, "t mod 10".
std::string tenthsText(std::int64_t tenths, std::string_view decimalSeparator) {
    const std::string sep = separatorFromSetting(decimalSeparator, ".");
    return std::to_string(tenths / 10) + sep + std::to_string(tenths % 10);
}

// Length of the printable UTF-8 character at the start of `text`, 0 when it is a control character or
// not well-formed (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t printableCharacterLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return lead >= 0x20 && lead != 0x7f ? 1 : 0;
    std::size_t length = 0;
    std::uint32_t code = 0;
    // Leads C0 and C1 could only start overlong forms, and those above F4 only codes past
    // U+10FFFF, so they fall through to the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A character cut off by the end of the text is refused before its missing bytes are read.
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = code << 6 | (byte(i) & 0x3F);
    }
    // A code that would fit a shorter form is overlong: E0 80 80 decodes to 0, below the 0x800
    // where three bytes start.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool c1Control = code >= 0x80 && code <= 0x9F;
    if (overlong || surrogate || c1Control || code > 0x10FFFF)
        return 0;
    return length;
}

std::string escapedByte(unsigned char c) {
    switch (c) {
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    default:
        break;
    }
    // Three octal digits cover any byte: 0x1B becomes \033. The closing 0 ends the string that is
    // built from the array.
    const char digits[] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)), 0};
    return digits;
}

} // namespace

std::string byteCountText(std::int64_t value, std::string_view separator) {
    return groupThousands(value, separator) + (value == 1 ? " byte" : " bytes");
}

std::string displayName(std::string_view name) {
    bool plain = true;
    for (std::size_t i = 0; i < name.size() && plain;) {
        const std::size_t length = printableCharacterLength(name.substr(i));
        // A length of 0 clears plain and so ends the loop, which otherwise would stand still at
        // this byte.
        plain = length != 0;
        i += length;
    }
    if (plain)
        return std::string(name);
    // Printable runs go inside '...', the rest inside $'...', as a shell would read them back.
    std::string out;
    // At most one of the two flags is set, and it names the quoting now open. A name of a,
    // newline, b comes out as 'a'$'\n''b'.
    bool inEscapes = false;
    bool inQuotes = false;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = printableCharacterLength(name.substr(i));
        if (length == 0) {
            if (inQuotes)
                out += '\'';
            if (!inEscapes)
                out += "$'";
            inQuotes = false;
            inEscapes = true;
            out += escapedByte(static_cast<unsigned char>(name[i]));
            ++i;
            continue;
        }
        if (inEscapes)
            out += '\'';
        if (!inQuotes)
            out += '\'';
        inEscapes = false;
        inQuotes = true;
        // A single quote cannot stand inside '...', so the quoting is closed, an escaped quote
        // written, and the quoting opened again.
        if (name[i] == '\'')
            out += "'\\''";
        else
            out.append(name, i, length);
        i += length;
    }
    // An empty name counts as plain and has returned already, so one kind of quoting is open here,
    // and both end with the same mark.
    out += '\'';
    return out;
}

std::string separatorFromSetting(std::string_view setting, std::string_view longFallback) {
    if (setting.empty())
        return {};
    // A locale separator may be one character of several UTF-8 bytes (a narrow no-break space).
    std::size_t characters = 0;
    for (unsigned char c : setting)
        characters += (c & 0xC0) != 0x80;
    // An empty setting stays empty, meaning no separator; only a setting that isn't exactly one
    // character gets the fallback.
    return characters == 1 ? std::string(setting) : std::string(longFallback);
}

bool asciiCaseInsensitiveEqual(std::string_view a, std::string_view b) {
    // Bytes outside A to Z pass unchanged, so accented letters in UTF-8 must match exactly.
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // A character that isn't blank exists here, so the search from the end succeeds. Newlines
    // aren't in the set and stay.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string groupThousands(std::int64_t value, std::string_view separator) {
    const std::string digits = magnitudeDigits(value);
    std::string out = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes where the digits left are a multiple of three: 1234567 gets one before
        // 2 and one before 5.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return out;
}

std::string elapsedSecondsText(std::int64_t elapsedMs, std::string_view decimalSeparator) {
    // Adding half a tenth rounds to the nearest one: 1249 ms gives 12 tenths, 1250 ms gives 13.
    return tenthsText((elapsedMs + 50) / 100, decimalSeparator);
}

std::string elapsedMinutesText(std::int64_t elapsedMs, std::string_view decimalSeparator) {
    // A tenth of a minute is 6000 ms, so 90,000 ms gives 15 tenths, or 1.5.
    return tenthsText((elapsedMs + 3000) / 6000, decimalSeparator);
}

std::string fixedGroupsText(std::int64_t value) {
    const std::string digits = value == 0 ? std::string() : magnitudeDigits(value);
    constexpr std::size_t places = 12;
    // Digits beyond twelve all go into the first place, ungrouped.
    const std::size_t extra = digits.size() > places ? digits.size() - places : 0;
    std::string out = value < 0 ? "-" : "";
    const std::size_t firstDigitPlace = digits.size() >= places ? 0 : places - digits.size();
    std::size_t next = 0;
    for (std::size_t place = 0; place < places; ++place) {
        // The spaces between groups are written even before the first digit, so each result has
        // three: 1234 becomes two spaces and "1 234", and zero is three spaces alone.
        if (place > 0 && place % 3 == 0)
            out += ' ';
        if (place < firstDigitPlace)
            continue;
        // With 15 digits extra is 3, so the first place takes four digits and the first group
        // holds six.
        const std::size_t take = (place == 0) ? extra + 1 : 1;
        out.append(digits, next, take);
        next += take;
    }
    return out;
}

} // namespace velkor
