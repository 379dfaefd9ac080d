#pragma once

#include <string>
#include <string_view>

namespace velkor {

// Reads and writes one key of an INI text file the way the classic profile functions do: section and
// key names match without regard to case, every other line (comments included) is kept as it is, the
// file (not its folder) is created when missing, and a value read is cut to MaxValueLength characters.
class IniFile final {
public:
    static constexpr std::size_t MaxValueLength = 2047;

    explicit IniFile(std::string path) : m_path(std::move(path)) {}

    const std::string& path() const { return m_path; }

    // The value, or `fallback` when the file, the section or the key is missing.
    std::string readString(std::string_view section, std::string_view key, std::string_view fallback) const;

    // Replaces the file atomically (written beside it, then renamed); a symbolic link stays a link and its
    // target is written, a file with other names (hard links) is rewritten in place. False when it cannot
    // be written, also when the file is read-only.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);

private:
    std::string m_path;
};

} // namespace velkor
