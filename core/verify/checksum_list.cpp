#include "core/verify/checksum_list.h"

#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"
#include "core/verify/checksum_text.h"

#include <algorithm>
#include <map>

namespace velkor {

namespace {

using Family = DigestKind::Family;

bool isHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The algorithm a file's name stands for; SFV and .crc files are told apart by their own forms.
std::optional<Family> familyOfFileName(std::string_view fileName) {
    const std::string name = lowerAscii(fileName);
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
    for (std::string_view ending :
         {".md5", ".md5sum", ".sha1", ".sha1sum", ".sha224", ".sha224sum", ".sha256", ".sha256sum", ".sha384",
          ".sha384sum", ".sha512", ".sha512sum", ".b2", ".b2sum", ".blake2b", ".sha", ".sum", ".digest"}) {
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

// What the file says about the algorithm of its untagged lines, and what it is named for.
struct FileContext {
    std::optional<Family> family; // from the file's name
    bool sfv = false;
    std::string bareTarget;
    // The heading over the lines below ("# SHA512 HASH"); `sectionName` alone when it names no algorithm
    // computed here.
    std::optional<DigestKind> section;
    std::string sectionName;
};

struct Parsed {
    std::optional<ChecksumEntry> entry;
    std::string problem;
};

Parsed problem(std::string text) {
    return {std::nullopt, std::move(text)};
}

// The algorithms an untagged digest may be, or the reason it can be none.
Parsed withKinds(ChecksumEntry entry, const FileContext& file) {
    const std::size_t length = entry.hex.size();
    if (!file.sectionName.empty() && !file.section)
        return problem("a " + file.sectionName + " digest, an algorithm not computed here");
    std::vector<DigestKind> kinds;
    if (file.section) {
        kinds = {*file.section};
    } else if (file.family == Family::Blake2b) {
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
    if (digestHexLength(kinds.front()) != length)
        return problem("a digest of " + std::to_string(length) + " characters, but " +
                       digestName(kinds.front()) + " has " + std::to_string(digestHexLength(kinds.front())));
    entry.kind = kinds.front();
    entry.alternatives.assign(kinds.begin() + 1, kinds.end());
    entry.hex = lowerAscii(entry.hex);
    return {std::move(entry), {}};
}

// NAME CRC32, the name running to the last blank.
Parsed sfvLine(std::string_view line) {
    const auto space = line.find_last_of(" \t");
    if (space == std::string_view::npos || line.size() - space - 1 != 8 || !isHex(line.substr(space + 1)))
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
std::optional<Parsed> taggedLine(std::string_view line) {
    const bool escaped = line.starts_with('\\');
    if (escaped)
        line.remove_prefix(1);
    const auto open = line.find('(');
    const auto equals = line.rfind('=');
    if (open == std::string_view::npos || equals == std::string_view::npos || equals < open)
        return std::nullopt;
    const std::string_view tag = trimmed(line.substr(0, open));
    const std::string_view beforeEquals = trimmed(line.substr(open + 1, equals - open - 1));
    const std::string_view hex = trimmed(line.substr(equals + 1));
    if (tag.empty() || !beforeEquals.ends_with(')') || !isHex(hex) ||
        !std::all_of(tag.begin(), tag.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        }))
        return std::nullopt;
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
    const std::string_view name = afterOpen.substr(0, afterOpen.rfind(')'));
    auto plain = escaped ? unescaped(name) : std::optional(std::string(name));
    if (!plain)
        return problem("a name with an escape that means nothing");
    entry.name = std::move(*plain);
    return Parsed{std::move(entry), {}};
}

// [\]HEX, a blank (space or tab), an optional mode mark (' ' or '*'), NAME; or HEX alone.
Parsed gnuLine(std::string_view line, const FileContext& file) {
    const bool escaped = line.starts_with('\\');
    if (escaped)
        line.remove_prefix(1);
    const auto blank = line.find_first_of(" \t");
    const std::string_view hex = line.substr(0, blank);
    if (!isHex(hex))
        return problem("not a checksum line");
    ChecksumEntry entry;
    entry.hex = std::string(hex);
    if (blank == std::string_view::npos || trimmed(line.substr(blank)).empty()) {
        if (file.bareTarget.empty())
            return problem("a digest without a file name, and the checksum file's name names none");
        entry.name = file.bareTarget;
        return withKinds(std::move(entry), file);
    }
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
    if (blank == std::string_view::npos || lowerAscii(trimmed(words.substr(blank))) != "hash")
        return;
    file.sectionName = std::string(words.substr(0, blank));
    file.section = digestKindOfTag(file.sectionName);
}

Parsed parseLine(std::string_view line, FileContext& file) {
    const std::string_view bare = trimmed(line);
    if (bare.empty() || bare.front() == ';')
        return {};
    if (bare.front() == '#') {
        readHeading(bare, file);
        return {};
    }
    if (file.sfv)
        return sfvLine(bare);
    if (auto tagged = taggedLine(bare))
        return std::move(*tagged);
    Parsed gnu = gnuLine(line.substr(line.find_first_not_of(" \t")), file);
    // Lists of other names keep the SFV form too (disc.iso.crc32.txt, a list pasted by hand).
    if (!gnu.entry && gnu.problem == "not a checksum line" && !file.section)
        if (Parsed sfv = sfvLine(bare); sfv.entry)
            return sfv;
    return gnu;
}

// Names point into the folder of the checksum file; one that climbs out of it names nothing here.
std::optional<std::string> problemWithName(std::string& name) {
    while (name.starts_with("./"))
        name.erase(0, 2);
    if (name.empty())
        return "an empty name";
    if (name.front() == '/' || name == ".." || name.starts_with("../") || contains(name, "/../") ||
        name.ends_with("/.."))
        return "the name " + name + " points outside the folder";
    return std::nullopt;
}

} // namespace

namespace {

// The entries of a list, each value once. A second line for the same name and algorithm with another
// value disputes the first: which one is right cannot be known, so neither is used.
class EntryCollector final {
public:
    explicit EntryCollector(ChecksumList& list) : m_list(list) {}

    void add(ChecksumEntry entry) {
        std::string key = entry.name;
        for (DigestKind kind : kindsOf(entry))
            key += '\n' + digestName(kind);
        if (const auto seen = m_byName.find(key); seen != m_byName.end()) {
            const ChecksumEntry& first = m_list.entries[seen->second];
            if (first.hex != entry.hex) {
                complain(entry.line, "a second " + digestName(entry.kind) + " for " + entry.name +
                                         " that disagrees with line " + std::to_string(first.line));
                m_disputed[seen->second] = true;
            }
            return;
        }
        m_byName.emplace(key, m_list.entries.size());
        m_list.entries.push_back(std::move(entry));
        m_disputed.push_back(false);
    }

    void complain(std::size_t line, const std::string& why) {
        m_list.problems.push_back("line " + std::to_string(line) + ": " + why);
    }

    void dropDisputed() {
        std::vector<ChecksumEntry> kept;
        for (std::size_t i = 0; i < m_list.entries.size(); ++i) {
            if (!m_disputed[i])
                kept.push_back(std::move(m_list.entries[i]));
        }
        m_list.entries = std::move(kept);
    }

private:
    static std::vector<DigestKind> kindsOf(const ChecksumEntry& entry) {
        std::vector<DigestKind> kinds = entry.alternatives;
        kinds.insert(kinds.begin(), entry.kind);
        return kinds;
    }

    ChecksumList& m_list;
    std::map<std::string, std::size_t> m_byName; // name and kinds -> index in entries
    std::vector<bool> m_disputed;
};

// Total Commander writes one file's name, size and CRC32 as key=value lines.
class CrcRecord final {
public:
    // Takes the line when it is one of the record's; false for lines of other forms.
    bool take(const NumberedLine& line) {
        const std::string_view text = trimmed(line.text);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos)
            return false;
        const std::string key = lowerAscii(trimmed(text.substr(0, equals)));
        const std::string_view value = trimmed(text.substr(equals + 1));
        if (key == "filename")
            m_name = std::string(value);
        else if (key == "size")
            m_size = std::string(value);
        else if (key == "crc32")
            m_crc = {std::string(value), line.number};
        else
            return false;
        m_seen = true;
        return true;
    }

    void finish(EntryCollector& entries, ChecksumList& list) const {
        if (!m_seen)
            return;
        if (!m_name || m_name->empty() || !m_crc) {
            entries.complain(m_crc ? m_crc->second : 1, "a record without its filename= or crc32= line");
            return;
        }
        if (m_crc->first.size() != 8 || !isHex(m_crc->first)) {
            entries.complain(m_crc->second, "crc32= gives no CRC32: " + m_crc->first);
            return;
        }
        ChecksumEntry entry;
        entry.kind = DigestKind::Crc32;
        entry.name = *m_name;
        entry.hex = lowerAscii(m_crc->first);
        entry.line = m_crc->second;
        if (m_size) {
            if (m_size->empty() || m_size->size() > 18 ||
                m_size->find_first_not_of("0123456789") != std::string::npos) {
                entries.complain(m_crc->second, "size= gives no size: " + *m_size);
                return;
            }
            entry.size = std::stoll(*m_size);
        }
        list.recordName = entry.name;
        entries.add(std::move(entry));
    }

private:
    bool m_seen = false;
    std::optional<std::string> m_name;
    std::optional<std::string> m_size;
    std::optional<std::pair<std::string, std::size_t>> m_crc; // value, line
};

} // namespace

std::optional<ChecksumList> checksumListOf(std::string_view bytes, std::string_view fileName,
                                           std::string& whyNot) {
    const auto text = decodedChecksumText(bytes, whyNot);
    if (!text)
        return std::nullopt;
    FileContext file;
    file.sfv = lowerAscii(fileName).ends_with(".sfv");
    file.family = file.sfv ? std::nullopt : familyOfFileName(fileName);
    file.bareTarget = bareDigestTarget(fileName);

    const ChecksumLines lines = checksumLinesOf(*text);
    ChecksumList list;
    list.clearSigned = lines.clearSigned;
    EntryCollector entries(list);
    for (const NumberedLine& line : lines.outside)
        entries.complain(line.number, "outside the signed text, so not used");
    CrcRecord crc;
    for (const NumberedLine& line : lines.lines) {
        if (!file.sfv && crc.take(line))
            continue;
        Parsed parsed = parseLine(line.text, file);
        if (!parsed.entry) {
            if (!parsed.problem.empty())
                entries.complain(line.number, parsed.problem);
            continue;
        }
        if (auto problem = problemWithName(parsed.entry->name)) {
            entries.complain(line.number, *problem);
            continue;
        }
        parsed.entry->line = line.number;
        entries.add(std::move(*parsed.entry));
    }
    crc.finish(entries, list);
    entries.dropDisputed();
    std::stable_sort(list.problems.begin(), list.problems.end(),
                     [](const std::string& a, const std::string& b) {
                         return std::stoul(a.substr(5)) < std::stoul(b.substr(5));
                     });
    return list;
}

std::optional<ChecksumList> readChecksumList(const std::string& path, std::string& whyNot) {
    WholeFile file = readWholeFile(path, ChecksumFileLimit);
    switch (file.result) {
    case WholeFile::Result::Ok:
        break;
    case WholeFile::Result::NotRegular:
        whyNot = "not a regular file";
        return std::nullopt;
    case WholeFile::Result::TooLarge:
        whyNot = "too large for a checksum file";
        return std::nullopt;
    case WholeFile::Result::Missing:
    case WholeFile::Result::Failed:
        whyNot = errorText(file.error);
        return std::nullopt;
    }
    auto list = checksumListOf(file.content, fileNameOf(path), whyNot);
    if (list)
        list->path = path;
    return list;
}

std::string checksumLine(DigestKind kind, std::string_view hex, std::string_view name) {
    std::string escaped;
    for (const char c : name) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    const std::string mark = escaped.size() == name.size() ? "" : "\\";
    if (kind.family == DigestKind::Family::Blake2b && kind.bits != 512)
        return mark + digestName(kind) + " (" + escaped + ") = " + std::string(hex);
    return mark + std::string(hex) + "  " + escaped;
}

bool looksLikeSignatureFile(std::string_view fileName) {
    const std::string name = lowerAscii(fileName);
    return name.ends_with(".sign") || name.ends_with(".asc") || name.ends_with(".gpg") ||
           name.ends_with(".sig");
}

bool looksLikeChecksumFile(std::string_view fileName) {
    if (looksLikeSignatureFile(fileName))
        return false;
    if (contains(fileName, "SUMS") || contains(fileName, "CHECKSUM"))
        return true;
    const std::string name = lowerAscii(fileName);
    if (contains(name, "sums") && name.ends_with(".txt"))
        return true;
    for (std::string_view part : {".sha", ".md5", ".b2", "checksum", "digests", "sha1", "sha224", "sha256",
                                  "sha384", "sha512", "md5", "b2sum", "blake2"}) {
        if (contains(name, part))
            return true;
    }
    return name.ends_with(".sfv") || name.ends_with(".crc");
}

} // namespace velkor
