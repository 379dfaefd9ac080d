/*
 * Turns one line of a checksum file into an entry, or into the reason why it gives none, using
 * what the file's name and the headings above the line say about the algorithm. fileContextOf
 * makes that context, and parseChecksumLine then takes the lines from top to bottom, since a
 * heading changes the context for the lines after it. The forms are tried in a fixed order, and a
 * digest that names no algorithm itself ends in withKinds, which settles on the possible ones.
 * problemWithName is a separate step that the caller runs on an entry's name.
 */
#include "core/verify/checksum_forms.h"

#include "core/base/text_format.h"

#include <algorithm>
#include <cctype>

namespace velkor {

namespace {

using Family = DigestKind::Family;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The algorithm a file's name stands for; SFV and .crc files are told apart by their own forms.
std::optional<Family> familyOfFileName(std::string_view fileName) {
    const std::string name = lowerAscii(fileName);
    // The first part found decides, in the order of the table, so sha512sums-md5.txt counts as
    // SHA512. Parts match anywhere in the name.
    static constexpr std::pair<std::string_view, Family> names[] = {
        {"sha224", Family::Sha224}, {"sha256", Family::Sha256},  {"sha384", Family::Sha384},
        {"sha512", Family::Sha512}, {"sha1", Family::Sha1},      {"md5", Family::Md5},
        {"b2sum", Family::Blake2b}, {"blake2", Family::Blake2b}, {".b2", Family::Blake2b}};
    for (const auto& [part, family] : names) {
        if (contains(name, part))
            return family;
    }
    return std::nullopt;
}

// The file a digest alone on its line is for: disc.iso for disc.iso.sha256 or disc.iso.md5sum.
std::string bareDigestTarget(std::string_view fileName) {
    const std::string name = lowerAscii(fileName);
    // Each ending starts with its only dot, so at most one can fit a name and their order does not
    // matter.
    for (std::string_view ending :
         {".md5", ".md5sum", ".sha1", ".sha1sum", ".sha224", ".sha224sum", ".sha256", ".sha256sum", ".sha384",
          ".sha384sum", ".sha512", ".sha512sum", ".b2", ".b2sum", ".blake2b", ".sha", ".sum", ".digest"}) {
        // Something must be left in front of the ending: a file named just .md5 has no target. The
        // cut is made on the original name, so Disc.ISO.SHA256 gives Disc.ISO.
        if (name.ends_with(ending) && name.size() > ending.size())
            return std::string(fileName.substr(0, fileName.size() - ending.size()));
    }
    return {};
}

// GNU tools escape a name holding a newline or a backslash and mark the line with a leading backslash.
std::optional<std::string> unescaped(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
        // Steps onto the character after the backslash. A backslash at the very end escapes
        // nothing, so the whole name is refused.
        if (++i == name.size())
            return std::nullopt;
        if (name[i] == 'n')
            out += '\n';
        else if (name[i] == 'r')
            out += '\r';
        else if (name[i] == '\\')
            out += '\\';
        else
            return std::nullopt;
    }
    return out;
}

ParsedLine problem(std::string text) {
    return {std::nullopt, std::move(text)};
}

// The algorithms an untagged digest may be, or the reason it can be none.
ParsedLine withKinds(ChecksumEntry entry, const FileContext& file) {
    const std::size_t length = entry.hex.size();
    // A heading with an unknown algorithm leaves sectionName set and section empty. Its digests
    // are refused, since a guess by length would go wrong: a WHIRLPOOL digest has 128 characters,
    // just as SHA512 has.
    if (!file.sectionName.empty() && !file.section)
        return problem("a " + file.sectionName + " digest, an algorithm not computed here");
    // The heading outranks the file's name, and the name outranks the length. Where neither helps,
    // 64 characters give SHA256 as the kind and BLAKE2b-256 as the alternative.
    std::vector<DigestKind> kinds;
    if (file.section) {
        kinds = {*file.section};
    } else if (file.family == Family::Blake2b) {
        // BLAKE2b has many lengths, so the digest itself picks the variant at 4 bits a character:
        // 64 characters make BLAKE2b-256.
        if (auto kind = DigestKind::blake2b(static_cast<unsigned>(length * 4)); kind && length % 2 == 0)
            kinds = {*kind};
    } else if (file.family) {
        for (DigestKind kind : FixedDigestKinds) {
            if (kind.family == *file.family)
                kinds = {kind};
        }
    } else {
        kinds = digestKindsOfLength(length);
    }
    if (kinds.empty())
        return problem("a digest of " + std::to_string(length) + " characters, which no algorithm gives");
    // Catches a mismatch with the heading or the file's name: 40 characters in SHA256SUMS are
    // refused, since SHA256 has 64. Kinds found by length fit already, so looking at the first is
    // enough.
    if (digestHexLength(kinds.front()) != length)
        return problem("a digest of " + std::to_string(length) + " characters, but " +
                       digestName(kinds.front()) + " has " + std::to_string(digestHexLength(kinds.front())));
    entry.kind = kinds.front();
    entry.alternatives.assign(kinds.begin() + 1, kinds.end());
    // EntryCollector compares digests as text, so the same value in capitals must not look like
    // another one.
    entry.hex = lowerAscii(entry.hex);
    return {std::move(entry), {}};
}

// NAME CRC32, the name running to the last blank.
ParsedLine sfvLine(std::string_view line) {
    // The name may hold blanks, so the CRC32 is what follows the last one: "my disc.iso 1A2B3C4D"
    // gives the name my disc.iso. The line must come in trimmed, as a blank at its end would leave
    // an empty value.
    const auto space = line.find_last_of(" \t");
    if (space == std::string_view::npos || line.size() - space - 1 != 8 || !isHexText(line.substr(space + 1)))
        return problem("not a line of the form NAME CRC32");
    const std::string_view name = trimmed(line.substr(0, space));
    if (name.empty())
        return problem("a CRC32 without a file name");
    ChecksumEntry entry;
    entry.kind = DigestKind::Crc32;
    entry.hex = lowerAscii(line.substr(space + 1));
    entry.name = std::string(name);
    return {std::move(entry), {}};
}

// ALGO (NAME) = HEX, as --tag writes it (after a backslash, with its name escaped), or ALGO(NAME)= HEX,
// as openssl dgst does. None when the line has another form.
std::optional<ParsedLine> taggedLine(std::string_view line) {
    const bool escaped = line.starts_with('\\');
    if (escaped)
        line.remove_prefix(1);
    // The first '(' and the last '=', because the name between them may hold both characters:
    // SHA256 (a=b(1).iso) = HEX names a=b(1).iso.
    const auto open = line.find('(');
    const auto equals = line.rfind('=');
    if (open == std::string_view::npos || equals == std::string_view::npos || equals < open)
        return std::nullopt;
    const std::string_view tag = trimmed(line.substr(0, open));
    const std::string_view beforeEquals = trimmed(line.substr(open + 1, equals - open - 1));
    const std::string_view hex = trimmed(line.substr(equals + 1));
    // The tag must be one word. A GNU line such as "HEX  notes (v2) = ab" has blanks before its
    // '(' and is left to gnuLine.
    if (tag.empty() || !beforeEquals.ends_with(')') || !isHexText(hex) ||
        !std::all_of(tag.begin(), tag.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        }))
        return std::nullopt;
    // The form is settled from here on, so a fault becomes a problem; std::nullopt would let the
    // other forms try the line.
    const auto kind = digestKindOfTag(tag);
    if (!kind)
        return problem("a " + std::string(tag) + " digest, an algorithm not computed here");
    if (hex.size() != digestHexLength(*kind))
        return problem(digestName(*kind) + " digest of the wrong length");
    ChecksumEntry entry;
    entry.kind = *kind;
    entry.hex = lowerAscii(hex);
    // The name runs to the last ')' before '=': names may hold parentheses of their own.
    const std::string_view afterOpen = line.substr(open + 1, equals - open - 1);
    // beforeEquals ends with ')', so rfind finds one. Cutting the untrimmed text keeps blanks that
    // belong to the name.
    const std::string_view name = afterOpen.substr(0, afterOpen.rfind(')'));
    // Without the leading backslash on the line, a backslash in the name is an ordinary character
    // and stays.
    auto plain = escaped ? unescaped(name) : std::optional(std::string(name));
    if (!plain)
        return problem("a name with an escape that means nothing");
    entry.name = std::move(*plain);
    return ParsedLine{std::move(entry), {}};
}

// [\]HEX, a blank (space or tab), an optional mode mark (' ' or '*'), NAME; or HEX alone.
ParsedLine gnuLine(std::string_view line, const FileContext& file) {
    const bool escaped = line.starts_with('\\');
    if (escaped)
        line.remove_prefix(1);
    const auto blank = line.find_first_of(" \t");
    const std::string_view hex = line.substr(0, blank);
    if (!isHexText(hex))
        return problem("not a checksum line");
    ChecksumEntry entry;
    entry.hex = std::string(hex);
    if (blank == std::string_view::npos || trimmed(line.substr(blank)).empty()) {
        if (file.bareTarget.empty())
            return problem("a digest without a file name, and the checksum file's name names none");
        entry.name = file.bareTarget;
        return withKinds(std::move(entry), file);
    }
    // One blank separates and one more character may be the mode mark; what follows belongs to the
    // name. HEX, three spaces and x give the name " x", while "HEX *x" gives x.
    std::string_view name = line.substr(blank + 1);
    if (name.starts_with(' ') || name.starts_with('*'))
        name.remove_prefix(1);
    if (name.empty())
        return problem("a digest without a file name");
    if (name == "-")
        return problem("a digest of the standard input, which names no file");
    if (escaped) {
        auto plain = unescaped(name);
        if (!plain)
            return problem("a name with an escape that means nothing");
        entry.name = std::move(*plain);
    } else {
        entry.name = std::string(name);
    }
    return withKinds(std::move(entry), file);
}

// Gentoo's .DIGESTS heads each block with "# SHA512 HASH"; other comments say nothing.
void readHeading(std::string_view comment, FileContext& file) {
    std::string_view words = trimmed(comment.substr(1));
    const auto blank = words.find_first_of(" \t");
    // A comment of another form leaves the heading in force; only a new heading replaces it.
    if (blank == std::string_view::npos || lowerAscii(trimmed(words.substr(blank))) != "hash")
        return;
    file.sectionName = std::string(words.substr(0, blank));
    file.section = digestKindOfTag(file.sectionName);
}

} // namespace

bool isHexText(std::string_view text) {
    // An empty text is not hex, so callers need no check of their own for a missing digest.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

FileContext fileContextOf(std::string_view fileName) {
    FileContext file;
    file.sfv = lowerAscii(fileName).ends_with(".sfv");
    // An SFV file gets no family even if its name says sha1 or md5: sfvLine sets CRC32 itself.
    file.family = file.sfv ? std::nullopt : familyOfFileName(fileName);
    file.bareTarget = bareDigestTarget(fileName);
    return file;
}

ParsedLine parseChecksumLine(std::string_view line, FileContext& file) {
    const std::string_view bare = trimmed(line);
    if (bare.empty() || bare.front() == ';')
        return {};
    if (bare.front() == '#') {
        readHeading(bare, file);
        return {};
    }
    if (file.sfv)
        return sfvLine(bare);
    // Tried before the GNU form, which would refuse a first word such as SHA256 as not hex.
    if (auto tagged = taggedLine(bare))
        return std::move(*tagged);
    // Blanks are cut in front only, since those at the end may belong to the name. bare is not
    // empty, so the search finds a character.
    ParsedLine gnu = gnuLine(line.substr(line.find_first_not_of(" \t")), file);
    // Lists of other names keep the SFV form too (disc.iso.crc32.txt, a list pasted by hand).
    if (!gnu.entry && gnu.problem == "not a checksum line" && !file.section)
        if (ParsedLine sfv = sfvLine(bare); sfv.entry)
            return sfv;
    return gnu;
}

std::optional<std::string> problemWithName(std::string& name) {
    // Changes the name in place, so it must run before the entry is added: ./disc.iso and disc.iso
    // then share one key in EntryCollector.
    while (name.starts_with("./"))
        name.erase(0, 2);
    if (name.empty())
        return "an empty name";
    // Judges the text alone: a/../b is refused although it stays inside, while ..x passes. Coming
    // after the stripping, it also catches .//x, which has become /x.
    if (name.front() == '/' || name == ".." || name.starts_with("../") || contains(name, "/../") ||
        name.ends_with("/.."))
        return "the name " + name + " points outside the folder";
    return std::nullopt;
}

} // namespace velkor
