#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// A checksum algorithm people keep beside disc images, with its length where the algorithm lets the
// user choose it (b2sum -l).
struct DigestKind final {
    enum class Family : std::uint8_t { Crc32, Md5, Sha1, Sha224, Sha256, Sha384, Sha512, Blake2b };
    Family family = Family::Sha256;
    std::uint16_t bits = 256;

    static const DigestKind Crc32, Md5, Sha1, Sha224, Sha256, Sha384, Sha512;
    // b2sum takes any whole number of bytes up to 64; without -l it gives 512 bits.
    static std::optional<DigestKind> blake2b(unsigned bits = 512);

    auto operator<=>(const DigestKind&) const = default;
};

inline constexpr DigestKind DigestKind::Crc32{Family::Crc32, 32};
inline constexpr DigestKind DigestKind::Md5{Family::Md5, 128};
inline constexpr DigestKind DigestKind::Sha1{Family::Sha1, 160};
inline constexpr DigestKind DigestKind::Sha224{Family::Sha224, 224};
inline constexpr DigestKind DigestKind::Sha256{Family::Sha256, 256};
inline constexpr DigestKind DigestKind::Sha384{Family::Sha384, 384};
inline constexpr DigestKind DigestKind::Sha512{Family::Sha512, 512};

// The algorithms whose length is fixed, in the order their lengths grow.
inline constexpr DigestKind FixedDigestKinds[] = {DigestKind::Crc32,  DigestKind::Md5,    DigestKind::Sha1,
                                                  DigestKind::Sha224, DigestKind::Sha256, DigestKind::Sha384,
                                                  DigestKind::Sha512};

// As the BSD tagged format and the tools name them: "CRC32", "MD5", "SHA256", "BLAKE2b", "BLAKE2b-256".
std::string digestName(DigestKind kind);
std::size_t digestHexLength(DigestKind kind);
// The algorithms a hexadecimal digest of this many characters may be, fixed lengths first: SHA256 and
// BLAKE2b-256 for 64. Nothing decides between them but the digest computed.
std::vector<DigestKind> digestKindsOfLength(std::size_t hexCharacters);
// The algorithm a tag names: "SHA256", "sha2-256" (OpenSSL 3), "BLAKE2b-256", "BLAKE2B-512" …
std::optional<DigestKind> digestKindOfTag(std::string_view tag);

// A running digest over bytes fed in order: libcrypto for MD5, the SHA families and BLAKE2b-512, libb2
// for BLAKE2b of the other lengths (libcrypto 3.0 has only 512), zlib for CRC32.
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
    struct Blake2b;
    DigestKind m_kind;
    std::unique_ptr<Hash> m_hash;
    std::unique_ptr<Blake2b> m_blake2b;
    std::uint32_t m_crc = 0;
};

} // namespace velkor
