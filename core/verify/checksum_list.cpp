#include "core/verify/checksum_list.h"

#include "core/base/path_names.h"
#include "core/base/posix_file.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool isHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The algorithm a file's name stands for; SFV files are told apart by their own form.
std::optional<DigestKind> kindOfFileName(std::string_view fileName) {
    const std::string name = lower(fileName);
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

std::optional<DigestKind> kindOfTag(std::string_view tag) {
    const std::string name = lower(tag);
    for (DigestKind kind :
         {DigestKind::Md5, DigestKind::Sha1, DigestKind::Sha256, DigestKind::Sha512, DigestKind::Crc32}) {
        if (name == lower(digestName(kind)))
            return kind;
    }
    // As some tools spell them.
    if (name == "sha2-256")
        return DigestKind::Sha256;
    if (name == "sha2-512")
        return DigestKind::Sha512;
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
        entry.hex = lower(line.substr(space + 1));
        const auto end = line.find_last_not_of(" \t", space);
        entry.name = std::string(line.substr(first, end == std::string_view::npos ? 0 : end - first + 1));
        return {entry, {}};
    }
    // BSD tagged: ALGO (NAME) = HEX
    if (const auto open = line.find(" ("); open != std::string_view::npos && open > 0) {
        const auto close = line.rfind(") = ");
        if (close != std::string_view::npos && close > open) {
            const auto kind = kindOfTag(line.substr(0, open));
            const std::string_view hex = line.substr(close + 4);
            if (kind && isHex(hex)) {
                if (hex.size() != digestHexLength(*kind))
                    return {std::nullopt, std::string(digestName(*kind)) + " digest of the wrong length"};
                entry.kind = *kind;
                entry.hex = lower(hex);
                entry.name = std::string(line.substr(open + 2, close - open - 2));
                return {entry, {}};
            }
        }
    }
    // GNU: [\]HEX, two characters (" " or " *"), NAME
    const bool escaped = line.front() == '\\';
    if (escaped)
        line.remove_prefix(1);
    const auto space = line.find(' ');
    if (space == std::string_view::npos || space + 2 > line.size() || !isHex(line.substr(0, space)) ||
        (line[space + 1] != ' ' && line[space + 1] != '*'))
        return {std::nullopt, "not a checksum line"};
    const std::string_view hex = line.substr(0, space);
    const auto kind = fileKind ? fileKind : digestKindOfLength(hex.size());
    if (!kind || hex.size() != digestHexLength(*kind))
        return {std::nullopt, "a digest of " + std::to_string(hex.size()) + " characters"};
    entry.kind = *kind;
    entry.hex = lower(hex);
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

bool looksLikeChecksumFile(std::string_view fileName) {
    const std::string name = lower(fileName);
    for (std::string_view ending :
         {"md5sums", "sha1sums", "sha256sums", "sha512sums", ".md5", ".md5sum", ".sha1", ".sha1sum",
          ".sha256", ".sha256sum", ".sha512", ".sha512sum", ".sfv", "checksum", "checksums"}) {
        if (name.ends_with(ending))
            return true;
    }
    return false;
}

std::optional<ChecksumList> readChecksumList(const std::string& path, std::string& whyNot) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen()) {
        whyNot = errorText(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        whyNot = errorText(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        whyNot = "not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) > ChecksumFileLimit) {
        whyNot = "too large for a checksum file";
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            whyNot = errorText(errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        // It may have grown since it was measured.
        if (text.size() > ChecksumFileLimit) {
            whyNot = "too large for a checksum file";
            return std::nullopt;
        }
    }
    if (text.find('\0') != std::string::npos) {
        whyNot = "not a text file";
        return std::nullopt;
    }

    const std::string fileName = fileNameOf(path);
    const auto fileKind = kindOfFileName(fileName);
    const bool sfv = lower(fileName).ends_with(".sfv");

    ChecksumList list;
    list.path = path;
    std::map<std::string, std::size_t> byName; // name and kind -> index in entries
    std::vector<bool> disputed;
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        ++lineNumber;
        Parsed parsed = parseLine(line, sfv ? std::nullopt : fileKind, sfv);
        auto complain = [&](const std::string& why) {
            list.problems.push_back("line " + std::to_string(lineNumber) + ": " + why);
        };
        if (!parsed.entry) {
            if (!parsed.problem.empty())
                complain(parsed.problem);
            continue;
        }
        ChecksumEntry& entry = *parsed.entry;
        if (auto problem = problemWithName(entry.name)) {
            complain(*problem);
            continue;
        }
        entry.line = lineNumber;
        const std::string key = std::string(digestName(entry.kind)) + '\n' + entry.name;
        if (const auto seen = byName.find(key); seen != byName.end()) {
            if (list.entries[seen->second].hex != entry.hex) {
                complain("a second " + std::string(digestName(entry.kind)) + " for " + entry.name +
                         " that disagrees with line " + std::to_string(list.entries[seen->second].line));
                disputed[seen->second] = true;
            }
            continue;
        }
        byName.emplace(key, list.entries.size());
        list.entries.push_back(std::move(entry));
        disputed.push_back(false);
    }
    // Which of two disagreeing lines is right cannot be known: neither is used.
    std::vector<ChecksumEntry> kept;
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (!disputed[i])
            kept.push_back(std::move(list.entries[i]));
    }
    list.entries = std::move(kept);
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
