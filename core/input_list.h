#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// The ordered files of a join and their total size, each file measured when it was added.
class InputList final {
public:
    // Whether two paths name the same entry; the window passes the locale's case-insensitive comparison.
    using Equal = std::function<bool(std::string_view, std::string_view)>;

    static constexpr const char* InitialTotalText = "Taille totale : 0 octets";

    explicit InputList(Equal equal = asciiCaseInsensitiveEqual);

    static bool asciiCaseInsensitiveEqual(std::string_view a, std::string_view b);

    void clear();
    // The first entry equal to path, in list order.
    std::optional<std::size_t> findDuplicate(std::string_view path) const;
    // Appends path and adds its size now (-1 for a missing file, which the join will then refuse).
    void append(std::string path);
    // Removes an entry, subtracting its size measured now. False when index is out of range.
    bool remove(std::size_t index);
    // Moves an entry one place up or down; returns the entry's index afterwards.
    std::size_t raise(std::size_t index);
    std::size_t lower(std::size_t index);

    const std::vector<std::string>& files() const { return m_files; }
    std::size_t size() const { return m_files.size(); }
    bool empty() const { return m_files.empty(); }
    std::int64_t totalSize() const { return m_totalSize; }
    // "Total Size : " + the total in the "### ### ### ###" picture + " bytes".
    std::string totalText() const;

private:
    Equal m_equal;
    std::vector<std::string> m_files;
    std::int64_t m_totalSize = 0;
};

// "This file is already in the list :\r\n<existing>\r\nDo you still wish to add it ?"
std::string duplicateQuestion(std::string_view existingEntry);

} // namespace velkor
