#pragma once

// One write to a settings file and what must hold around it, however odd the file's text: shared by the
// bounded fuzz test in core_tests (tests/core/test_ini_fuzz.cpp) and the libFuzzer harness
// (tests/fuzz/ini_file_fuzz.cpp).
#include "core/desktop/ini_file.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velkor::inifuzz {

// Names match without regard to ASCII case or the blanks around them.
inline std::string_view stripBlanks(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\v\f";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

inline std::string foldedName(std::string_view name) {
    std::string folded(stripBlanks(name));
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Every line with its own ending, so that joining them gives the text back.
inline std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::size_t length = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

// More names than the reader sees: whatever stands between a line's first '[' and last ']', and before a
// line's first '='. Reading a name that is not there is a check too (the fallback, before and after).
inline std::pair<std::vector<std::string>, std::vector<std::string>> namesIn(std::string_view text,
                                                                             std::size_t most = 12) {
    std::vector<std::string> sections{"Main"};
    std::vector<std::string> keys{"OpenDialogPath"};
    auto add = [most](std::vector<std::string>& to, std::string_view name) {
        if (to.size() < most && !stripBlanks(name).empty() &&
            std::none_of(to.begin(), to.end(),
                         [&](const std::string& n) { return foldedName(n) == foldedName(name); }))
            to.emplace_back(name);
    };
    for (std::string_view line : linesOf(text)) {
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        const std::size_t open = line.find('[');
        const std::size_t close = line.rfind(']');
        if (open != std::string_view::npos && close != std::string_view::npos && close > open)
            add(sections, line.substr(open + 1, close - open - 1));
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos)
            add(keys, line.substr(0, equals));
    }
    return {sections, keys};
}

// What reading gives back for a value written: without blanks around it and without matching quotes.
inline std::string valueAsRead(std::string_view value) {
    value = stripBlanks(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Refused: names that are empty, a line break in a value or inside a name (a '\r' around one is a blank
// and goes), a key that would read as a section, a comment or a key with a value.
inline bool writerRefuses(std::string_view section, std::string_view key, std::string_view value) {
    const auto hasBreak = [](std::string_view s) {
        return s.find_first_of("\r\n") != std::string_view::npos;
    };
    const std::string_view s = stripBlanks(section);
    const std::string_view k = stripBlanks(key);
    return s.empty() || k.empty() || hasBreak(s) || hasBreak(k) || hasBreak(value) ||
           k.find('=') != std::string_view::npos || k.front() == '[' || k.front() == ';';
}

inline bool readWhole(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return ::close(fd) == 0 && n == 0;
}

inline bool writeWhole(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    while (ok && !text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        ok = n > 0;
        if (ok)
            text.remove_prefix(static_cast<std::size_t>(n));
    }
    return ::close(fd) == 0 && ok;
}

// The lines a write changed: those of `before` and of `after` between the lines both share at the start
// and at the end.
struct LineChange final {
    std::vector<std::string_view> removed;
    std::vector<std::string_view> added;
};

inline LineChange changedLines(std::string_view before, std::string_view after) {
    const auto old = linesOf(before);
    const auto now = linesOf(after);
    std::size_t head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head])
        ++head;
    std::size_t tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    return {{old.begin() + head, old.end() - tail}, {now.begin() + head, now.end() - tail}};
}

// What a write may do to the file, and nothing more: change the value of one line (keeping the line's
// start up to the '=' and the blanks after it, and its ending), add one line "key=value" to the
// section, or add "[section]" and "key=value" at the end. New lines end as the file's first line does;
// an unterminated last line before them gets that ending too.
inline std::string checkLineChange(std::string_view before, std::string_view after, std::string_view section,
                                   std::string_view key, std::string_view value) {
    const LineChange change = changedLines(before, after);
    if (change.removed.empty() && change.added.empty())
        return {};
    const std::size_t nl = before.find('\n');
    const std::string eol = nl != std::string_view::npos && nl > 0 && before[nl - 1] == '\r' ? "\r\n" : "\n";
    const std::string keyLine = std::string(stripBlanks(key)) + "=" + std::string(value) + eol;
    const std::string header = "[" + std::string(stripBlanks(section)) + "]" + eol;

    std::vector<std::string_view> added = change.added;
    const bool unterminated = !before.empty() && before.back() != '\n';
    if (change.removed.size() == 1 && added.size() >= 2 && unterminated &&
        change.removed[0].data() + change.removed[0].size() == before.data() + before.size()) {
        if (added[0] != std::string(change.removed[0]) + eol)
            return "the unterminated last line was changed, not just ended";
        added.erase(added.begin());
    } else if (change.removed.size() == 1 && added.size() == 1) {
        const std::string_view old = change.removed[0];
        const std::string_view now = added[0];
        const std::size_t oldEnding = old.ends_with("\r\n") ? 2 : old.ends_with('\n') ? 1 : 0;
        const std::string_view oldText = old.substr(0, old.size() - oldEnding);
        if (!now.ends_with(std::string(value) + std::string(old.substr(oldText.size()))))
            return "a changed line does not end in the value and its old ending";
        const std::string_view kept = now.substr(0, now.size() - value.size() - oldEnding);
        const std::size_t equals = kept.find('=');
        if (!oldText.starts_with(kept) || equals == std::string_view::npos ||
            !stripBlanks(kept.substr(equals + 1)).empty())
            return "a changed line lost more than its value";
        if (foldedName(kept.substr(0, equals)) != foldedName(key))
            return "the line of another key was changed";
        return {};
    } else if (!change.removed.empty()) {
        return "lines were removed or changed: " + std::to_string(change.removed.size());
    }
    if (added.size() == 1 && added[0] == keyLine)
        return {};
    if (added.size() == 2 && added[0] == header && added[1] == keyLine &&
        added[1].data() + added[1].size() == after.data() + after.size())
        return {};
    return "unexpected lines added: " + std::to_string(added.size());
}

// The file at `path` holds `text`. Reads every name there may be, writes one value, then checks that the
// file changed only as checkLineChange() allows, that the value reads back, that every other name reads
// as before, and that writing the same value again leaves the file alone. Empty when all holds, else
// what went wrong. Values are kept shorter than IniFile::MaxValueLength, which reading would cut.
inline std::string checkOneWrite(const std::string& path, std::string_view text, const std::string& section,
                                 const std::string& key, const std::string& value) {
    // Never in a value read: a line break ends the line it is on.
    const std::string missing = "\n";
    if (!writeWhole(path, text))
        return "cannot write the test file";
    const auto [sections, keys] = namesIn(text);
    std::vector<std::string> values;
    IniFile ini(path);
    for (const std::string& s : sections)
        for (const std::string& k : keys)
            values.push_back(ini.readString(s, k, missing));

    const bool written = ini.writeString(section, key, value);
    std::string after;
    if (!readWhole(path, after))
        return "cannot read the file back";
    if (writerRefuses(section, key, value))
        return written         ? "a value that should be refused was written"
               : after != text ? "a refused write changed the file"
                               : std::string();
    if (!written)
        return "the write failed";
    if (std::string fault = checkLineChange(text, after, section, key, value); !fault.empty())
        return fault;

    const std::string readBack = ini.readString(section, key, missing);
    if (readBack != valueAsRead(value))
        return "the value written reads back as \"" + readBack + "\"";
    std::size_t at = 0;
    for (const std::string& s : sections) {
        for (const std::string& k : keys) {
            const bool same = foldedName(s) == foldedName(section) && foldedName(k) == foldedName(key);
            const std::string now = ini.readString(s, k, missing);
            if (same ? now != readBack : now != values[at])
                return "[" + s + "] " + k + " read \"" + values[at] + "\" before and \"" + now + "\" after";
            ++at;
        }
    }

    struct stat first {};
    struct stat second {};
    if (::stat(path.c_str(), &first) != 0 || !ini.writeString(section, key, value) ||
        ::stat(path.c_str(), &second) != 0 || first.st_ino != second.st_ino)
        return "writing the same value again rewrote the file";
    std::string again;
    if (!readWhole(path, again) || again != after)
        return "writing the same value again changed the file";
    return {};
}

} // namespace velkor::inifuzz
