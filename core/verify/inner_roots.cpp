#include "core/verify/inner_roots.h"

#include <algorithm>
#include <cstring>

namespace velkor::inner {
namespace {

constexpr std::size_t Sector = 2048;
// A root directory is a few KiB; one larger than this is not read for names.
constexpr std::uint32_t MaxRootBytes = 1 << 20;

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Joliet's names are UCS-2, big-endian; the names looked for are ASCII.
std::string fromUcs2(const unsigned char* name, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += name[i] == 0 && name[i + 1] < 0x80 ? static_cast<char>(name[i + 1]) : '?';
    return text;
}

// The Rock Ridge name in a record's system use area, pieces (NM entries) joined; empty when there is none.
std::string rockRidgeName(const unsigned char* record, std::size_t size) {
    const std::size_t nameSize = record[32];
    std::size_t at = 33 + nameSize + (nameSize % 2 == 0 ? 1 : 0);
    std::string name;
    while (at + 4 <= size) {
        const std::size_t entrySize = record[at + 2];
        if (entrySize < 4 || at + entrySize > size)
            break;
        if (record[at] == 'N' && record[at + 1] == 'M' && entrySize >= 5)
            name.append(reinterpret_cast<const char*>(record + at + 5), entrySize - 5);
        at += entrySize;
    }
    return name;
}

// A plain ISO 9660 name without its version (";1") and the dot of a name without extension.
std::string isoName(const unsigned char* record) {
    std::string name(reinterpret_cast<const char*>(record + 33), record[32]);
    if (const auto semicolon = name.find(';'); semicolon != std::string::npos)
        name.erase(semicolon);
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

} // namespace

void IsoRootNames::Gathered::take(std::int64_t offset, const unsigned char* data, std::size_t size) {
    const std::int64_t end = from + static_cast<std::int64_t>(bytes.size());
    const std::int64_t begin = std::max(offset, from);
    const std::int64_t stop = std::min(offset + static_cast<std::int64_t>(size), end);
    if (begin >= stop)
        return;
    std::memcpy(bytes.data() + (begin - from), data + (begin - offset),
                static_cast<std::size_t>(stop - begin));
    have += static_cast<std::size_t>(stop - begin);
}

void IsoRootNames::see(std::int64_t offset, const unsigned char* data, std::size_t size) {
    // Each root is registered before its bytes pass, which come after the descriptors'.
    if (!m_descriptorsDone) {
        m_descriptors.take(offset, data, size);
        m_descriptorsDone = !readDescriptors() || m_descriptors.complete();
    }
    for (auto& [root, joliet] : m_roots) {
        if (root.complete())
            continue;
        root.take(offset, data, size);
        if (root.complete())
            readRoot(root, joliet);
    }
}

bool IsoRootNames::settled() const {
    return m_descriptorsDone && std::all_of(m_roots.begin(), m_roots.end(),
                                            [](const auto& root) { return root.first.complete(); });
}

bool IsoRootNames::readDescriptors() {
    // The bytes arrive in order, so what has been taken is the start of the range.
    for (; (m_descriptorsRead + 1) * Sector <= m_descriptors.have; ++m_descriptorsRead) {
        const unsigned char* d = m_descriptors.bytes.data() + m_descriptorsRead * Sector;
        if (std::memcmp(d + 1, "CD001", 5) != 0 || d[0] == 255)
            return false;
        const bool joliet = d[0] == 2 && d[88] == '%' && d[89] == '/';
        if (d[0] != 1 && !joliet)
            continue;
        const unsigned char* root = d + 156;
        const std::uint32_t size = le32(root + 10);
        if (size == 0 || size > MaxRootBytes)
            continue;
        m_roots.push_back(
            {Gathered{std::int64_t(le32(root + 2)) * std::int64_t(Sector), std::vector<unsigned char>(size)},
             joliet});
    }
    return true;
}

void IsoRootNames::readRoot(const Gathered& root, bool joliet) {
    const std::vector<unsigned char>& bytes = root.bytes;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size = bytes[at];
        // A record never crosses a sector; the rest of a sector after the last one is zero.
        if (size == 0) {
            at = (at / Sector + 1) * Sector;
            continue;
        }
        if (size < 34 || at + size > bytes.size() || 33u + bytes[at + 32] > size)
            return;
        const unsigned char* record = bytes.data() + at;
        const bool directory = (record[25] & 2) != 0;
        if (!directory) {
            std::string name = joliet ? fromUcs2(record + 33, record[32]) : rockRidgeName(record, size);
            if (joliet)
                name = name.substr(0, name.find(';'));
            m_names.push_back(name.empty() ? isoName(record) : name);
        }
        at += size;
    }
}

} // namespace velkor::inner
