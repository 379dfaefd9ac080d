#pragma once

#include "core/verify/checksum_list.h"

#include <optional>
#include <string>
#include <string_view>

// The forms of one line of a checksum file, for the list's reader.
namespace velkor {

// What the file says about the algorithm of its untagged lines, and what it is named for.
struct FileContext {
    std::optional<DigestKind::Family> family; // from the file's name
    bool sfv = false;
    std::string bareTarget;
    // The heading over the lines below ("# SHA512 HASH"); `sectionName` alone when it names no algorithm
    // computed here.
    std::optional<DigestKind> section;
    std::string sectionName;
};

FileContext fileContextOf(std::string_view fileName);

// The entry a line gives, or the reason it gives none; blank lines and comments give neither.
struct ParsedLine {
    std::optional<ChecksumEntry> entry;
    std::string problem;
};

// Reads one line; a heading changes `file` for the lines below it.
ParsedLine parseChecksumLine(std::string_view line, FileContext& file);

// Names point into the folder of the checksum file; one that climbs out of it names nothing here.
std::optional<std::string> problemWithName(std::string& name);

bool isHexText(std::string_view text);

} // namespace velkor
