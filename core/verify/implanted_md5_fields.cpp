#include "core/verify/implanted_md5_fields.h"

#include <algorithm>
#include <cstdio>

namespace velkor {

namespace {

constexpr std::size_t DigestSize = 32;
// Far beyond any volume, and small enough that sector arithmetic on it cannot overflow.
constexpr std::int64_t NumberLimit = std::int64_t{1} << 50;

enum FieldBit : unsigned {
    DigestRead = 1,
    SkipRead = 2,
    StatusRead = 4,
    SumsRead = 8,
    CountRead = 16,
    AllRead = 31,
};

// The blanks strtol passes over before a number, in the C locale.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

ImplantedNumber numberIn(std::string_view text) {
    ImplantedNumber number{std::string(text)};
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t digitsFrom = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        number.value = std::min(number.value * 10 + (text[i] - '0'), NumberLimit);
    if (negative)
        number.value = -number.value;
    // With no digit strtol ends where it began, so only an empty text counts as a number: zero.
    number.whole = i == digitsFrom ? text.empty() : i == text.size();
    return number;
}

std::size_t semicolonFrom(std::string_view area, std::size_t at) {
    const std::size_t found = area.find(';', at);
    return found == std::string_view::npos ? area.size() : found;
}

// The number after `label` at `at`, up to the next ';' and, as a C string, to the first NUL; `end` is
// where its ';' is. None without the label.
std::optional<ImplantedNumber> numberAt(std::string_view area, std::size_t at, std::string_view label,
                                        std::size_t& end) {
    if (!area.substr(at).starts_with(label) || at + label.size() >= area.size())
        return std::nullopt;
    const std::size_t from = at + label.size();
    end = semicolonFrom(area, from);
    const std::string_view text = area.substr(from, end - from);
    return numberIn(text.substr(0, text.find('\0')));
}

// The `size` bytes after `label` at `at`, which then points at the ';' after them; none without the label,
// or when they run past the end, `name` then in `cutOff`.
std::optional<std::string> fixedAt(std::string_view area, std::size_t& at, std::string_view label,
                                   std::size_t size, const char* name, std::string& cutOff) {
    if (!area.substr(at).starts_with(label))
        return std::nullopt;
    at += label.size();
    if (at + size >= area.size()) {
        cutOff = name;
        return std::nullopt;
    }
    std::string value(area.substr(at, size));
    at = semicolonFrom(area, at + size);
    return value;
}

} // namespace

ImplantedFields implantedFieldsIn(std::string_view whole) {
    // checkisomd5 reads the area as a C string: its last byte is always the NUL that ends it.
    std::string copy(whole);
    copy.back() = '\0';
    const std::string_view area = copy;
    ImplantedFields fields;
    unsigned read = 0;
    for (std::size_t i = 0; i < area.size() && read != AllRead; ++i) {
        std::size_t end = 0;
        if (auto digest = fixedAt(area, i, ImplantedDigestLabel, DigestSize, "digest", fields.cutOff)) {
            fields.digest = std::move(digest);
            read |= DigestRead;
        } else if (auto sums = fixedAt(area, i, "FRAGMENT SUMS = ", ImplantedFragmentSumsSize,
                                       "FRAGMENT SUMS value", fields.cutOff)) {
            fields.fragmentSums = std::move(sums);
            read |= SumsRead;
        } else if (auto skip = numberAt(area, i, "SKIPSECTORS = ", end)) {
            fields.skipSectors = skip;
            if (skip->whole && end >= area.size()) {
                fields.cutOff = "SKIPSECTORS value";
            } else if (skip->whole) {
                fields.skipSectorsWhole = true;
                read |= SkipRead;
                i = end;
            }
        } else if (auto count = numberAt(area, i, "FRAGMENT COUNT = ", end)) {
            fields.fragmentCount = count;
            if (count->whole) {
                read |= CountRead;
                i = end;
            }
        } else if (auto status = numberAt(area, i, "RHLISOSTATUS=", end); status && status->whole) {
            read |= StatusRead;
            i = end;
        }
        if (!fields.cutOff.empty())
            break;
    }
    return fields;
}

std::string shownAreaText(std::string_view text) {
    std::string shown = "\"";
    for (const char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            shown += c;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
        shown += escaped;
    }
    return shown + "\"";
}

} // namespace velkor
