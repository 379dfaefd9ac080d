#include "core/input_list.h"

#include "core/gi_parts.h"
#include "core/text_format.h"

#include <algorithm>
#include <utility>

namespace velkor {

InputList::InputList(Equal equal) : m_equal(std::move(equal)) {}

bool InputList::asciiCaseInsensitiveEqual(std::string_view a, std::string_view b) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

void InputList::clear() {
    m_files.clear();
    m_totalSize = 0;
}

std::optional<std::size_t> InputList::findDuplicate(std::string_view path) const {
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        if (m_equal(m_files[i], path))
            return i;
    }
    return std::nullopt;
}

void InputList::append(std::string path) {
    m_totalSize += ProbeFileSize(path);
    m_files.push_back(std::move(path));
}

bool InputList::remove(std::size_t index) {
    if (index >= m_files.size())
        return false;
    m_totalSize -= ProbeFileSize(m_files[index]);
    m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

std::size_t InputList::raise(std::size_t index) {
    if (index == 0 || index >= m_files.size())
        return index;
    std::swap(m_files[index], m_files[index - 1]);
    return index - 1;
}

std::size_t InputList::lower(std::size_t index) {
    if (index + 1 >= m_files.size())
        return index;
    std::swap(m_files[index], m_files[index + 1]);
    return index + 1;
}

std::string InputList::totalText() const {
    return "Total Size : " + fixedGroupsText(m_totalSize) + " bytes";
}

std::string duplicateQuestion(std::string_view existingEntry) {
    return "This file is already in the list :\r\n" + std::string(existingEntry) +
           "\r\nDo you still wish to add it ?";
}

} // namespace velkor
