#include "core/desktop/ini_file.h"

#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// One line of the file by its offsets: its text runs from `begin` to `end` (without "\n" or "\r\n"),
// the next line starts at `next`; `end == next` only on an unterminated last line.
struct LineSpan final {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// Walks the lines once, front to back, without copying them. Blank lines mean nothing to reading or
// writing, so they are passed over a byte at a time instead of a line at a time.
class LineCursor final {
public:
    explicit LineCursor(std::string_view content) : m_content(content) {}

    // The next line with more than blanks in it.
    bool nextFilled(LineSpan& line) {
        std::size_t begin = m_pos;
        std::size_t i = m_pos == 0 && m_content.starts_with(Utf8Bom) ? Utf8Bom.size() : m_pos;
        for (; i < m_content.size() && (m_content[i] == '\n' || isBlank(m_content[i])); ++i) {
            if (m_content[i] == '\n')
                begin = i + 1;
        }
        if (i >= m_content.size()) {
            m_pos = m_content.size();
            return false;
        }
        const std::size_t nl = m_content.find('\n', i);
        line.begin = begin;
        if (nl == std::string_view::npos) {
            line.end = line.next = m_content.size();
        } else {
            line.end = m_content[nl - 1] == '\r' ? nl - 1 : nl; // nl > i, the line holds a non-blank
            line.next = nl + 1;
        }
        m_pos = line.next;
        return true;
    }

    // The text of a line as the parser sees it: without a byte order mark on the first line.
    std::string_view parsedText(const LineSpan& line) const {
        std::string_view text = m_content.substr(line.begin, line.end - line.begin);
        if (line.begin == 0 && text.starts_with(Utf8Bom))
            text.remove_prefix(Utf8Bom.size());
        return text;
    }

private:
    std::string_view m_content;
    std::size_t m_pos = 0;
};

// New lines follow the file's own convention (that of its first line break); a file without one gets
// the platform's.
std::string_view lineEndingOf(std::string_view content) {
    const std::size_t nl = content.find('\n');
    return nl != std::string_view::npos && nl > 0 && content[nl - 1] == '\r' ? "\r\n" : "\n";
}

// "[name]" with the name taken up to the last ']', so "[a]b]" names "a]b" as the profile functions do.
std::optional<std::string_view> sectionNameOf(std::string_view text) {
    const std::string_view line = trimmed(text);
    if (!line.starts_with('['))
        return std::nullopt;
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close == 0)
        return std::nullopt;
    return trimmed(line.substr(1, close - 1));
}

// The key name of a "key=value" line, where its '=' is and where its value starts (after the blanks that
// follow '=').
struct KeyLine final {
    std::string_view name;
    std::size_t equals;
    std::size_t valueStart;
};

std::optional<KeyLine> keyLineOf(std::string_view text) {
    const std::string_view line = trimmed(text);
    if (line.empty() || line.front() == ';' || line.front() == '[')
        return std::nullopt;
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    std::size_t valueStart = eq + 1;
    while (valueStart < text.size() && isBlank(text[valueStart]))
        ++valueStart;
    return KeyLine{trimmed(text.substr(0, eq)), eq, valueStart};
}

// Where a key is, found in one pass. Only the first section of a name counts and in it the first line
// of the key, for reading and writing alike.
struct KeyPlace final {
    std::optional<LineSpan> header;
    std::optional<LineSpan> key;
    LineSpan lastFilled; // the section's last non-blank line, its header when it has none
};

KeyPlace findKey(std::string_view content, std::string_view section, std::string_view key) {
    KeyPlace place;
    LineCursor cursor(content);
    LineSpan line;
    while (!place.header && cursor.nextFilled(line)) {
        const auto name = sectionNameOf(cursor.parsedText(line));
        if (name && asciiCaseInsensitiveEqual(*name, section))
            place.header = place.lastFilled = line;
    }
    while (place.header && cursor.nextFilled(line)) {
        const std::string_view text = cursor.parsedText(line);
        if (sectionNameOf(text))
            break;
        const auto keyLine = keyLineOf(text);
        if (keyLine && asciiCaseInsensitiveEqual(keyLine->name, key)) {
            place.key = line;
            break;
        }
        place.lastFilled = line;
    }
    return place;
}

// Counts UTF-8 characters, never bytes, so a cut never splits a character.
std::string cutToMaxLength(std::string_view value) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(value[i]) & 0xC0) == 0x80;
        if (!continuation && characters++ == IniFile::MaxValueLength)
            return std::string(value.substr(0, i));
    }
    return std::string(value);
}

// A value in matching quotes loses them on reading, as with the profile functions.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The settings file has no size limit of its own: what the user put there is kept.
constexpr std::size_t NoLimit = std::numeric_limits<std::size_t>::max();

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// As many links in a row as the kernel itself follows.
constexpr int MaxLinkHops = 40;

// Writing through a symbolic link updates the file it points to and keeps the link. Followed by hand
// because realpath() gives up on a dangling link, whose target is the file to create.
std::optional<std::string> resolvedTarget(std::string path) {
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path; // missing, or not a link: opening it tells the rest
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        // A relative target is relative to the link's own folder, not to ours.
        if (target.front() != '/')
            target.insert(0, folderOf(path));
        path = std::move(target);
    }
    return std::nullopt; // a loop
}

// Opens a new, unique file beside `path` whose name says whose temporary it is.
Descriptor createTempBeside(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(path);
    const std::string name = fileNameOf(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath =
            folder + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        Descriptor fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.isOpen() || errno != EEXIST)
            return fd;
    }
    return Descriptor();
}

// A file with other names (hard links) keeps its inode, which a rename would split from them; this
// write is not atomic, but the other names still see the new content.
bool rewriteInPlace(const std::string& path, const std::string& content) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen())
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && writeAll(fd.get(), content) &&
                    ::ftruncate(fd.get(), static_cast<off_t>(content.size())) == 0 && ::fsync(fd.get()) == 0;
    return fd.close() == 0 && ok;
}

bool replaceFile(const std::string& path, const std::string& content, std::optional<mode_t> keepMode) {
    std::string tempPath;
    Descriptor fd = createTempBeside(path, tempPath);
    if (!fd.isOpen())
        return false;
    bool ok = (!keepMode || ::fchmod(fd.get(), *keepMode) == 0) && writeAll(fd.get(), content) &&
              ::fsync(fd.get()) == 0;
    ok = fd.close() == 0 && ok;
    ok = ok && ::rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The new settings are in place; a folder we may not read only cannot be flushed.
    const int error = syncFolderOf(path);
    return error == 0 || error == EACCES;
}

// A line break in any of them, or a key that reads as a section, comment or value, would corrupt the
// file's other lines on the next read.
bool writableEntry(std::string_view section, std::string_view key, std::string_view value) {
    return !section.empty() && !key.empty() && !hasLineBreak(section) && !hasLineBreak(key) &&
           !hasLineBreak(value) && key.find('=') == std::string_view::npos && key.front() != '[' &&
           key.front() != ';';
}

// The file as it is before a write: its content, and its permissions and link count when it exists.
// Nothing when it must not be replaced.
struct CurrentFile final {
    std::string content;
    std::optional<mode_t> keepMode; // set when the file exists
    nlink_t links = 0;
};

std::optional<CurrentFile> readForUpdate(const std::string& target) {
    CurrentFile file;
    WholeFile read = readWholeFile(target, NoLimit);
    const struct stat& st = read.info;
    file.content = std::move(read.content);
    switch (read.result) {
    case WholeFile::Result::Ok:
        // No write bit at all refuses even root (whom access() lets write anything); others ask the kernel.
        if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return std::nullopt;
        file.keepMode = st.st_mode & 07777;
        file.links = st.st_nlink;
        return file;
    case WholeFile::Result::Missing:
        return file;
    default:
        break;
    }
    return std::nullopt; // never replace a file whose contents we could not keep
}

// The content with the key set to value: in place where the key is, else at the end of its section, else
// in a new section at the end of the file.
std::string withValue(const std::string& content, std::string_view section, std::string_view key,
                      std::string_view value) {
    const std::string_view eol = lineEndingOf(content);
    const KeyPlace place = findKey(content, section, key);
    std::string updated;
    updated.reserve(content.size() + section.size() + key.size() + value.size() + 8);
    if (!place.header) {
        updated = content;
        if (!updated.empty() && updated.back() != '\n')
            updated += eol;
        updated.append("[").append(section).append("]").append(eol);
        updated.append(key).append("=").append(value).append(eol);
    } else if (place.key) {
        // Keep the key's own spelling and spacing; only the value changes. A value that brings its own
        // leading blanks replaces the old ones, or every write of it would add more.
        const std::string_view text =
            std::string_view(content).substr(place.key->begin, place.key->end - place.key->begin);
        const KeyLine old = *keyLineOf(text);
        const bool ownBlanks = !value.empty() && isBlank(value.front());
        updated.append(content, 0, place.key->begin);
        updated.append(text.substr(0, ownBlanks ? old.equals + 1 : old.valueStart)).append(value);
        updated.append(content, place.key->end);
    } else {
        // After the section's last non-blank line, so a blank line before the next section stays there.
        const LineSpan& last = place.lastFilled;
        updated.append(content, 0, last.next);
        if (last.end == last.next)
            updated += eol;
        updated.append(key).append("=").append(value).append(eol);
        updated.append(content, last.next);
    }
    return updated;
}

} // namespace

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    section = trimmed(section);
    key = trimmed(key);
    if (section.empty() || key.empty())
        return cutToMaxLength(fallback);
    const WholeFile file = readWholeFile(m_path, NoLimit);
    if (!file.ok())
        return cutToMaxLength(fallback);
    const std::string& content = file.content;
    const KeyPlace place = findKey(content, section, key);
    if (!place.key)
        return cutToMaxLength(fallback);
    const std::string_view text = LineCursor(content).parsedText(*place.key);
    const std::size_t valueStart = keyLineOf(text)->valueStart;
    return cutToMaxLength(unquoted(trimmed(text.substr(valueStart))));
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    section = trimmed(section);
    key = trimmed(key);
    if (!writableEntry(section, key, value))
        return false;
    const std::optional<std::string> target = resolvedTarget(m_path);
    if (!target)
        return false;
    const std::optional<CurrentFile> current = readForUpdate(*target);
    if (!current)
        return false;
    const std::string updated = withValue(current->content, section, key, value);
    // The file already says this; a read-only folder must not turn that into a failure.
    if (current->keepMode && updated == current->content)
        return true;
    if (current->keepMode && current->links > 1)
        return rewriteInPlace(*target, updated);
    return replaceFile(*target, updated, current->keepMode);
}

} // namespace velkor
