/*
 * Reads a whole checksum file into entries and problems, and writes single lines that can be read
 * back. checksumListOf decodes the bytes, splits them into lines and gives these to CrcRecord or
 * parseChecksumLine; EntryCollector gathers the results and settles repeats and contradictions.
 * The record and the disputes can be judged only after the last line, so finish, dropDisputed and
 * the sorting of problems follow the loop in that order. readChecksumList adds the file access,
 * and the two tests of file names stand apart from all this.
 */
#include "core/verify/checksum_list.h"

#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"
#include "core/verify/checksum_forms.h"
#include "core/verify/checksum_text.h"

#include <algorithm>
#include <map>

namespace velkor {

namespace {

// The entries of a list, each value once. A second line for the same name and algorithm with another
// value disputes the first: which one is right cannot be known, so neither is used.
class EntryCollector final {
public:
    // Keeps a reference, so the list must stay in place while the collector is used.
    explicit EntryCollector(ChecksumList& list) : m_list(list) {}

    void add(ChecksumEntry entry) {
        // The kinds are part of the key, so an MD5 and a SHA512 for one name are two entries and
        // do not dispute each other.
        std::string key = entry.name;
        for (DigestKind kind : kindsOf(entry))
            key += '\n' + digestName(kind);
        if (const auto seen = m_byName.find(key); seen != m_byName.end()) {
            const ChecksumEntry& first = m_list.entries[seen->second];
            // The same value again is dropped in silence. Another value only marks the first
            // entry, which stays for now: erasing it would shift the indexes in m_byName and
            // m_disputed, and a third line still needs a value to be compared with.
            if (first.hex != entry.hex) {
                complain(entry.line, "a second " + digestName(entry.kind) + " for " + entry.name +
                                         " that disagrees with line " + std::to_string(first.line));
                m_disputed[seen->second] = true;
            }
            return;
        }
        // The index is the size before push_back; m_disputed must grow in step with entries.
        m_byName.emplace(key, m_list.entries.size());
        m_list.entries.push_back(std::move(entry));
        m_disputed.push_back(false);
    }

    void complain(std::size_t line, const std::string& why) {
        // The sorting in checksumListOf reads the number after "line ", so problems must start
        // with this prefix.
        m_list.problems.push_back("line " + std::to_string(line) + ": " + why);
    }

    // Must come after the last add: once entries are gone, the indexes in m_byName no longer fit
    // the list.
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
        // The first '=' splits, so filename=a=b.iso gives a=b.iso. A tagged line such as SHA256
        // (x) = HEX has one too, but its key is none of the three, so it goes on to
        // parseChecksumLine.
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
        if (m_crc->first.size() != 8 || !isHexText(m_crc->first)) {
            entries.complain(m_crc->second, "crc32= gives no CRC32: " + m_crc->first);
            return;
        }
        ChecksumEntry entry;
        entry.kind = DigestKind::Crc32;
        entry.name = *m_name;
        entry.hex = lowerAscii(m_crc->first);
        entry.line = m_crc->second;
        if (m_size) {
            // Eighteen digits reach at most 999999999999999999, below the 64-bit limit of about
            // 9.2 * 10^18, so std::stoll cannot overflow. The digit test keeps out signs and
            // blanks. A bad size rejects the whole record, not just the size.
            if (m_size->empty() || m_size->size() > 18 ||
                m_size->find_first_not_of("0123456789") != std::string::npos) {
                entries.complain(m_crc->second, "size= gives no size: " + *m_size);
                return;
            }
            entry.size = std::stoll(*m_size);
        }
        // Copied before the entry is moved away in the next step.
        list.recordName = entry.name;
        entries.add(std::move(entry));
    }

private:
    // Lets finish tell a file without any record, which is no problem, from a record that is
    // incomplete.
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
    FileContext file = fileContextOf(fileName);

    // These lines are views into text, which therefore has to live until the loop is done.
    const ChecksumLines lines = checksumLinesOf(*text);
    ChecksumList list;
    list.clearSigned = lines.clearSigned;
    EntryCollector entries(list);
    for (const NumberedLine& line : lines.outside)
        entries.complain(line.number, "outside the signed text, so not used");
    CrcRecord crc;
    for (const NumberedLine& line : lines.lines) {
        // In an SFV file a name may look like a key: "size=big.iso 1A2B3C4D" would be taken for a
        // size.
        if (!file.sfv && crc.take(line))
            continue;
        ParsedLine parsed = parseChecksumLine(line.text, file);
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
    // A list made straight from bytes has no path; it is known only here.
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
    // Each escape makes two characters of one, so equal lengths mean nothing was escaped. The name
    // a\b grows from 3 to 4, and the leading backslash then tells gnuLine and taggedLine to undo
    // it.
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
    // Must come first, since SHA256SUMS.asc would pass the tests below.
    if (looksLikeSignatureFile(fileName))
        return false;
    // In capitals these words count anywhere. In small letters "sums" needs .txt as well: sums.txt
    // passes, sums.pdf does not.
    if (fileName.find("SUMS") != std::string_view::npos ||
        fileName.find("CHECKSUM") != std::string_view::npos)
        return true;
    const std::string name = lowerAscii(fileName);
    if (name.find("sums") != std::string::npos && name.ends_with(".txt"))
        return true;
    for (std::string_view part : {".sha", ".md5", ".b2", "checksum", "digests", "sha1", "sha224", "sha256",
                                  "sha384", "sha512", "md5", "b2sum", "blake2"}) {
        if (name.find(part) != std::string::npos)
            return true;
    }
    // These count only at the end, so disc.crc32.txt does not pass by its name.
    return name.ends_with(".sfv") || name.ends_with(".crc");
}

} // namespace velkor
