#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// The text of a checksum file as its tools meant it: UTF-8 with its byte-order mark gone, UTF-16 (with
// its mark) turned into UTF-8. None, with `whyNot`, for bytes that are no text.
std::optional<std::string> decodedChecksumText(std::string_view bytes, std::string& whyNot);

// One line of a checksum file, numbered from 1 as an editor shows it, its line break gone.
struct NumberedLine final {
    std::size_t number = 0;
    std::string_view text;
};

// The lines that count in a checksum file. In a PGP clear-signed file these are the signed text, dash
// escapes undone; every other line that is not blank goes to `outside`, and the armour to neither.
struct ChecksumLines final {
    std::vector<NumberedLine> lines;
    std::vector<NumberedLine> outside;
    bool clearSigned = false;
};

ChecksumLines checksumLinesOf(std::string_view text);

} // namespace velkor
