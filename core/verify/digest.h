#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// The checksums people keep beside disc images.
enum class DigestKind { Crc32, Md5, Sha1, Sha256, Sha512 };

// "CRC32", "MD5", "SHA1", "SHA256", "SHA512": as the BSD tagged format and the tools name them.
std::string_view digestName(DigestKind kind);
// The kind a hexadecimal digest of this many characters is, where only one kind has that length.
std::optional<DigestKind> digestKindOfLength(std::size_t hexCharacters);
std::size_t digestHexLength(DigestKind kind);

// A running digest over bytes fed in order: libcrypto for the hashes, zlib for CRC32.
class Digest final {
public:
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    DigestKind kind() const { return m_kind; }
    void update(const void* data, std::size_t size);
    // Lower-case hexadecimal of everything fed so far; the digest can go on being fed afterwards.
    std::string hex() const;

private:
    struct Hash;
    DigestKind m_kind;
    std::unique_ptr<Hash> m_hash;
    std::uint32_t m_crc = 0;
};

} // namespace velkor
