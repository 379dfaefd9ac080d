#include "core/ini_file.h"

#include "core/posix_file.h"
#include "core/text_format.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

// One line of the file with its own ending ("\n", "\r\n" or none on an unterminated last line), so that
// lines we do not touch are written back byte for byte.
struct Line final {
    std::string text;
    std::string ending;
};

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

std::vector<Line> splitLines(const std::string& content) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t nl = content.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back({content.substr(start), {}});
            break;
        }
        std::size_t end = nl;
        if (end > start && content[end - 1] == '\r')
            --end;
        lines.push_back({content.substr(start, end - start), content.substr(end, nl + 1 - end)});
        start = nl + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<Line>& lines) {
    std::string content;
    for (const Line& line : lines)
        content += line.text + line.ending;
    return content;
}

// New lines follow the file's own convention; a file we create gets the platform's.
std::string lineEndingOf(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        if (!line.ending.empty())
            return line.ending;
    }
    return "\n";
}

// The text of a line as the parser sees it: without a byte order mark on the first line.
std::string_view parsedText(const std::vector<Line>& lines, std::size_t index) {
    std::string_view text = lines[index].text;
    if (index == 0 && text.starts_with(Utf8Bom))
        text.remove_prefix(Utf8Bom.size());
    return text;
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

struct SectionRange final {
    std::size_t header;
    std::size_t end; // one past the section's last line
};

// Only the first section of a name counts, for reading and writing alike.
std::optional<SectionRange> findSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = sectionNameOf(parsedText(lines, i));
        if (!name || !asciiCaseInsensitiveEqual(*name, section))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !sectionNameOf(parsedText(lines, end)))
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const std::vector<Line>& lines, SectionRange range, std::string_view key) {
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto keyLine = keyLineOf(parsedText(lines, i));
        if (keyLine && asciiCaseInsensitiveEqual(keyLine->name, key))
            return i;
    }
    return std::nullopt;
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

enum class ReadResult { Ok, Missing, Failed };

ReadResult readWholeFile(const std::string& path, std::string& content, struct stat* info = nullptr) {
    // Non-blocking open so that a FIFO in the file's place cannot hang us; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::Failed;
    }
    content.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    if (info != nullptr)
        *info = st;
    return ::close(fd) == 0 ? ReadResult::Ok : ReadResult::Failed;
}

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
        const std::size_t slash = path.rfind('/');
        if (target.front() != '/' && slash != std::string::npos)
            target.insert(0, path, 0, slash + 1);
        path = std::move(target);
    }
    return std::nullopt; // a loop
}

// Opens a new, unique file beside `path` whose name says whose temporary it is.
int createTempBeside(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath =
            folder + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A file with other names (hard links) keeps its inode, which a rename would split from them; this
// write is not atomic, but the other names still see the new content.
bool rewriteInPlace(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && writeAll(fd, content) &&
              ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok;
}

bool replaceFile(const std::string& path, const std::string& content, std::optional<mode_t> keepMode) {
    std::string tempPath;
    const int fd = createTempBeside(path, tempPath);
    if (fd < 0)
        return false;
    bool ok = (!keepMode || ::fchmod(fd, *keepMode) == 0) && writeAll(fd, content) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    return syncFolderOf(path) == 0;
}

} // namespace

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    section = trimmed(section);
    key = trimmed(key);
    std::string content;
    if (section.empty() || key.empty() || readWholeFile(m_path, content) != ReadResult::Ok)
        return cutToMaxLength(fallback);
    const std::vector<Line> lines = splitLines(content);
    const auto range = findSection(lines, section);
    const auto index = range ? findKey(lines, *range, key) : std::nullopt;
    if (!index)
        return cutToMaxLength(fallback);
    const std::string_view text = parsedText(lines, *index);
    const std::size_t valueStart = keyLineOf(text)->valueStart;
    return cutToMaxLength(unquoted(trimmed(text.substr(valueStart))));
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    section = trimmed(section);
    key = trimmed(key);
    // A line break in any of them, or a key that reads as a section, comment or value, would corrupt
    // the file's other lines on the next read.
    if (section.empty() || key.empty() || hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) ||
        key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';')
        return false;

    const std::optional<std::string> resolved = resolvedTarget(m_path);
    if (!resolved)
        return false;
    const std::string& target = *resolved;
    std::string content;
    struct stat st {};
    std::optional<mode_t> keepMode;
    switch (readWholeFile(target, content, &st)) {
    case ReadResult::Ok:
        // No write bit at all refuses even root (whom access() lets write anything); others ask the kernel.
        if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
        keepMode = st.st_mode & 07777;
        break;
    case ReadResult::Missing:
        content.clear();
        break;
    case ReadResult::Failed:
        return false; // never replace a file whose contents we could not keep
    }

    std::vector<Line> lines = splitLines(content);
    const std::string eol = lineEndingOf(lines);
    const std::string keyLine = std::string(key) + "=" + std::string(value);
    const auto range = findSection(lines, section);
    if (!range) {
        if (!lines.empty() && lines.back().ending.empty())
            lines.back().ending = eol;
        lines.push_back({"[" + std::string(section) + "]", eol});
        lines.push_back({keyLine, eol});
    } else if (const auto index = findKey(lines, *range, key)) {
        // Keep the key's own spelling and spacing; only the value changes. A value that brings its own
        // leading blanks replaces the old ones, or every write of it would add more.
        Line& line = lines[*index];
        const KeyLine old = *keyLineOf(line.text);
        const bool ownBlanks = !value.empty() && isBlank(value.front());
        line.text = line.text.substr(0, ownBlanks ? old.equals + 1 : old.valueStart) + std::string(value);
    } else {
        // After the section's last non-blank line, so a blank line before the next section stays there.
        std::size_t last = range->end - 1;
        while (last > range->header && trimmed(lines[last].text).empty())
            --last;
        if (lines[last].ending.empty())
            lines[last].ending = eol;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), Line{keyLine, eol});
    }

    const std::string updated = joinLines(lines);
    // The file already says this; a read-only folder must not turn that into a failure.
    if (keepMode && updated == content)
        return true;
    if (keepMode && st.st_nlink > 1)
        return rewriteInPlace(target, updated);
    return replaceFile(target, updated, keepMode);
}

} // namespace velkor
