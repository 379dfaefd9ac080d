#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velkor::inner {

// The names of the files in an ISO 9660 image's root directory, read from the bytes as they pass: the
// volume descriptors say where the root lies, and it passes before any file's data in the images mkisofs
// and xorriso make. libarchive gives the root's files last, in the order of their data, but the list they
// may hold decides which digest every file before it needs. Rock Ridge names (NM) and Joliet's root are
// read, so md5sum.txt is found whatever the image's naming.
class IsoRootNames final {
public:
    // The bytes from `offset` of the image, handed in order.
    void see(std::int64_t offset, const unsigned char* data, std::size_t size);
    const std::vector<std::string>& names() const { return m_names; }
    // Every root the descriptors give has passed, or the bytes are no ISO 9660 image: no more names come.
    bool settled() const;

private:
    // A range of the image kept as it passes.
    struct Gathered final {
        std::int64_t from = 0;
        std::vector<unsigned char> bytes;
        std::size_t have = 0;
        bool complete() const { return have == bytes.size(); }
        void take(std::int64_t offset, const unsigned char* data, std::size_t size);
    };
    // Reads the descriptors that have passed in whole; false at the terminator or what is no descriptor.
    bool readDescriptors();
    void readRoot(const Gathered& root, bool joliet);

    Gathered m_descriptors{32768, std::vector<unsigned char>(16 * 2048)};
    std::size_t m_descriptorsRead = 0; // sectors of m_descriptors already read
    bool m_descriptorsDone = false;
    std::vector<std::pair<Gathered, bool>> m_roots; // each root directory, and whether Joliet's
    std::vector<std::string> m_names;
};

} // namespace velkor::inner
