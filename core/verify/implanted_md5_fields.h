#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// A number in the area as checkisomd5 reads it (strtol, base 10): the value of the digits it starts with,
// however the text goes on, and whether the text up to its ';' was that number and nothing else.
struct ImplantedNumber final {
    std::string text;
    std::int64_t value = 0; // held within ±2^50, as strtol holds a long within its range
    bool whole = false;
};

// The fields of an application-use area that checkisomd5 goes by, picked out as it picks them: read from
// the start, the value of each field passed over once taken, a later field of the same name taking the
// place of an earlier one, until all five were read whole.
struct ImplantedFields final {
    std::optional<std::string> digest;       // the 32 bytes after "ISO MD5SUM = ", as they are
    std::optional<std::string> fragmentSums; // the 60 bytes after "FRAGMENT SUMS = ", as they are
    // The last of each met, whole or not: strtol sets the value before its end is looked at.
    std::optional<ImplantedNumber> skipSectors;
    std::optional<ImplantedNumber> fragmentCount;
    // checkisomd5 needs one SKIPSECTORS read whole.
    bool skipSectorsWhole = false;
    // The field whose value runs past the end of the area, which makes checkisomd5 take none of them.
    std::string cutOff;
};

inline constexpr std::string_view ImplantedDigestLabel = "ISO MD5SUM = ";
inline constexpr std::size_t ImplantedFragmentSumsSize = 60;

// `area` is the whole application-use area, 512 bytes.
ImplantedFields implantedFieldsIn(std::string_view area);

// Bytes of the area shown in a message: printable ASCII as it is, any other byte as \xNN, in quotes.
std::string shownAreaText(std::string_view text);

} // namespace velkor
