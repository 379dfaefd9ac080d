/*
 * Gives tests a scratch folder and the means to fill it and read it back. TempDir makes the folder
 * on construction and deletes it on destruction, so paths taken from it are good only while it
 * lives. randomBytes makes repeatable content, which writeFile stores and readFile returns whole.
 */
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velkor::testing {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end (also what a test made read-only).
class TempDir final {
public:
    explicit TempDir(const fs::path& parent = fs::temp_directory_path()) {
        // mkdtemp overwrites the six X's in place, so it needs a writable string, which then holds
        // the real name.
        std::string pattern = (parent / "velkor-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
        m_path = pattern;
    }
    ~TempDir() {
        // The error_code overloads report failure without throwing; an exception leaving a
        // destructor would end the test program.
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    // A copy would delete the same folder when it went, while the other still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

inline std::string randomBytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    // One 64-bit draw fills eight bytes and the last only what remains: size 10 copies 8 bytes at
    // 0, then 2 at 8.
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = generator();
        std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
    return bytes;
}

inline void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing here brings out a late write error, which the destructor would swallow; a failed
    // open is caught too.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    // In one piece rather than character by character, which sanitizer builds make very slow.
    std::ostringstream content;
    // An empty file sets failbit on `content`, yet str() still gives the empty string.
    content << file.rdbuf();
    return std::move(content).str();
}

} // namespace velkor::testing
