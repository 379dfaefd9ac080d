#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velkor::testing {

// Every entry below a folder, by its path relative to the folder, with what it is and holds: to show that a
// refused or failed step lost nothing and left nothing but what it says.
using Snapshot = std::map<std::string, std::string>;

// Files up to this size are kept whole, so that a difference shows their text; larger ones (joins of
// hundreds of MiB) by their size and a hash of their bytes.
inline constexpr std::size_t SnapshotWholeUpTo = 4096;

// FNV-1a over 64-bit words, streamed: large files are hashed at memory speed. Not a checksum, only a way to
// see that bytes changed.
class ContentHash final {
public:
    void add(const char* data, std::size_t size) {
        m_total += size;
        for (; size > 0 && m_fill != 0; ++data, --size)
            push(static_cast<unsigned char>(*data));
        for (; size >= 8; data += 8, size -= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data, 8);
            mix(word);
        }
        for (; size > 0; ++data, --size)
            push(static_cast<unsigned char>(*data));
    }
    std::uint64_t size() const { return m_total; }
    std::uint64_t value() const {
        ContentHash copy = *this;
        if (copy.m_fill != 0)
            copy.mix(copy.m_word);
        copy.mix(m_total);
        return copy.m_hash;
    }

private:
    void push(unsigned char byte) {
        m_word |= std::uint64_t{byte} << (8 * m_fill);
        if (++m_fill == 8)
            mix(m_word);
    }
    void mix(std::uint64_t word) {
        m_hash = (m_hash ^ word) * 1099511628211ull;
        m_word = 0;
        m_fill = 0;
    }
    std::uint64_t m_hash = 14695981039346656037ull;
    std::uint64_t m_word = 0;
    unsigned m_fill = 0;
    std::uint64_t m_total = 0;
};

// How a snapshot shows a regular file holding `bytes`: what a test expects after a write it asked for.
inline std::string fileEntry(std::string_view bytes) {
    if (bytes.size() <= SnapshotWholeUpTo)
        return "file: " + std::string(bytes);
    ContentHash hash;
    hash.add(bytes.data(), bytes.size());
    return "file of " + std::to_string(bytes.size()) + " bytes, hash " + std::to_string(hash.value());
}

inline std::string regularFileEntry(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot stat " + path.string());
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Reading a terabyte of holes is pointless: a sparse file is known by its size, inode and time.
    if (static_cast<std::uint64_t>(st.st_blocks) * 512 + (1u << 20) < size) {
        ::close(fd);
        return "sparse file of " + std::to_string(size) + " bytes, inode " + std::to_string(st.st_ino) +
               ", modified " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    std::string whole;
    ContentHash hash;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(error));
        }
        if (got == 0)
            break;
        hash.add(buffer.data(), static_cast<std::size_t>(got));
        if (whole.size() <= SnapshotWholeUpTo)
            whole.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (whole.size() <= SnapshotWholeUpTo)
        return "file: " + whole;
    return "file of " + std::to_string(hash.size()) + " bytes, hash " + std::to_string(hash.value());
}

// A link by the text it points with, never followed; a pipe or device is never opened.
inline Snapshot snapshotOf(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    Snapshot entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status))
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status))
            entries[name] = regularFileEntry(entry.path());
        else
            entries[name] = fs::is_directory(status) ? "folder" : "other";
    }
    return entries;
}

} // namespace velkor::testing
