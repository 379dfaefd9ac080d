#include "core/verify/checksum_list.h"

#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

bool isHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The algorithm a file's name stands for; SFV files are told apart by their own form.
std::optional<DigestKind> kindOfFileName(std::string_view fileName) {
    const std::string name = lowerAscii(fileName);
    if (name.find("sha512") != std::string::npos)
        return DigestKind::Sha512;
    if (name.find("sha256") != std::string::npos)
        return DigestKind::Sha256;
    if (name.find("sha1") != std::string::npos)
        return DigestKind::Sha1;
    if (name.find("md5") != std::string::npos)
        return DigestKind::Md5;
    if (name.ends_with(".sfv"))
        return DigestKind::Crc32;
    return std::nullopt;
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

// The entry a line gives, or the reason it gives none; blank lines and comments give neither.
struct Parsed {
    std::optional<ChecksumEntry> entry;
    std::string problem;
};

// BSD tagged: [\]ALGO (NAME) = HEX, the backslash stripped; nothing when the line is not of this form.
std::optional<Parsed> parseTagged(std::string_view line, bool escaped) {
    const auto open = line.find(" (");
    const auto close = line.rfind(") = ");
    if (open == std::string_view::npos || open == 0 || close == std::string_view::npos || close <= open)
        return std::nullopt;
    const auto kind = digestKindOfTag(line.substr(0, open));
    const std::string_view hex = line.substr(close + 4);
    if (!kind || !isHex(hex))
        return std::nullopt;
    if (hex.size() != digestHexLength(*kind))
        return Parsed{std::nullopt, std::string(digestName(*kind)) + " digest of the wrong length"};
    ChecksumEntry entry;
    entry.kind = *kind;
    entry.hex = lowerAscii(hex);
    const std::string_view name = line.substr(open + 2, close - open - 2);
    auto plain = escaped ? unescaped(name) : std::optional(std::string(name));
    if (!plain)
        return Parsed{std::nullopt, "a name with an escape that means nothing"};
    entry.name = std::move(*plain);
    return Parsed{entry, {}};
}

Parsed parseLine(std::string_view line, std::optional<DigestKind> fileKind, bool sfv) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == ';' || line[first] == '#')
        return {};
    ChecksumEntry entry;
    if (sfv) {
        const auto space = line.find_last_of(" \t");
        if (space == std::string_view::npos || !isHex(line.substr(space + 1)) ||
            line.size() - space - 1 != digestHexLength(DigestKind::Crc32))
            return {std::nullopt, "not a line of the form NAME CRC32"};
        entry.kind = DigestKind::Crc32;
        entry.hex = lowerAscii(line.substr(space + 1));
        const auto end = line.find_last_not_of(" \t", space);
        entry.name = std::string(line.substr(first, end == std::string_view::npos ? 0 : end - first + 1));
        return {entry, {}};
    }
    const bool escaped = line.front() == '\\';
    if (escaped)
        line.remove_prefix(1);
    if (auto tagged = parseTagged(line, escaped))
        return std::move(*tagged);
    // GNU: [\]HEX, two characters (" " or " *"), NAME
    const auto space = line.find(' ');
    if (space == std::string_view::npos || space + 2 > line.size() || !isHex(line.substr(0, space)) ||
        (line[space + 1] != ' ' && line[space + 1] != '*'))
        return {std::nullopt, "not a checksum line"};
    const std::string_view hex = line.substr(0, space);
    const auto byLength = digestKindsOfLength(hex.size());
    const auto kind = fileKind               ? fileKind
                      : byLength.size() == 1 ? std::optional(byLength.front())
                                             : std::nullopt;
    if (!kind || hex.size() != digestHexLength(*kind))
        return {std::nullopt, "a digest of " + std::to_string(hex.size()) + " characters"};
    entry.kind = *kind;
    entry.hex = lowerAscii(hex);
    const std::string_view name = line.substr(space + 2);
    if (escaped) {
        auto plain = unescaped(name);
        if (!plain)
            return {std::nullopt, "a name with an escape that means nothing"};
        entry.name = std::move(*plain);
    } else {
        entry.name = std::string(name);
    }
    return {entry, {}};
}

// Names point into the folder of the checksum file; one that climbs out of it names nothing here.
std::optional<std::string> problemWithName(std::string& name) {
    while (name.starts_with("./"))
        name.erase(0, 2);
    if (name.empty())
        return "an empty name";
    if (name.front() == '/' || name == ".." || name.starts_with("../") ||
        name.find("/../") != std::string::npos || name.ends_with("/.."))
        return "the name " + name + " points outside the folder";
    return std::nullopt;
}

} // namespace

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

bool looksLikeChecksumFile(std::string_view fileName) {
    const std::string name = lowerAscii(fileName);
    for (std::string_view ending :
         {"md5sums", "sha1sums", "sha256sums", "sha512sums", ".md5", ".md5sum", ".sha1", ".sha1sum",
          ".sha256", ".sha256sum", ".sha512", ".sha512sum", ".sfv", "checksum", "checksums"}) {
        if (name.ends_with(ending))
            return true;
    }
    return false;
}

namespace {

// The text of a checksum file, or why it is none.
std::optional<std::string> checksumText(const std::string& path, std::string& whyNot) {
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
    if (file.content.find('\0') != std::string::npos) {
        whyNot = "not a text file";
        return std::nullopt;
    }
    return std::move(file.content);
}

// The entries of a list, each value once. A second line for the same name and algorithm with another
// value disputes the first: which one is right cannot be known, so neither is used.
class EntryCollector final {
public:
    explicit EntryCollector(ChecksumList& list) : m_list(list) {}

    void add(ChecksumEntry entry) {
        const std::string key = std::string(digestName(entry.kind)) + '\n' + entry.name;
        if (const auto seen = m_byName.find(key); seen != m_byName.end()) {
            const ChecksumEntry& first = m_list.entries[seen->second];
            if (first.hex != entry.hex) {
                complain(entry.line, "a second " + std::string(digestName(entry.kind)) + " for " +
                                         entry.name + " that disagrees with line " +
                                         std::to_string(first.line));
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
    ChecksumList& m_list;
    std::map<std::string, std::size_t> m_byName; // kind and name -> index in entries
    std::vector<bool> m_disputed;
};

} // namespace

std::optional<ChecksumList> readChecksumList(const std::string& path, std::string& whyNot) {
    const auto text = checksumText(path, whyNot);
    if (!text)
        return std::nullopt;
    const std::string fileName = fileNameOf(path);
    const bool sfv = lowerAscii(fileName).ends_with(".sfv");
    const auto fileKind = sfv ? std::nullopt : kindOfFileName(fileName);

    ChecksumList list;
    list.path = path;
    EntryCollector entries(list);
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < text->size();) {
        const std::size_t end = std::min(text->find('\n', at), text->size());
        const std::string_view line(text->data() + at, end - at);
        at = end + 1;
        ++lineNumber;
        Parsed parsed = parseLine(line, fileKind, sfv);
        if (!parsed.entry) {
            if (!parsed.problem.empty())
                entries.complain(lineNumber, parsed.problem);
            continue;
        }
        if (auto problem = problemWithName(parsed.entry->name)) {
            entries.complain(lineNumber, *problem);
            continue;
        }
        parsed.entry->line = lineNumber;
        entries.add(std::move(*parsed.entry));
    }
    entries.dropDisputed();
    return list;
}

std::vector<std::string> checksumFilesIn(const std::string& folder, std::size_t limit) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(openableFolder(folder).c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (looksLikeChecksumFile(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    if (names.size() > limit)
        names.resize(limit);
    const std::string prefix =
        folder.empty() ? std::string() : (folder.back() == '/' ? folder : folder + "/");
    for (std::string& name : names)
        name = prefix + name;
    return names;
}

} // namespace velkor
