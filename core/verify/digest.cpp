#include "core/verify/digest.h"

#include <openssl/evp.h>
#include <stdexcept>
#include <zlib.h>

namespace velkor {

struct Digest::Hash final {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Hash() { EVP_MD_CTX_free(context); }
};

namespace {

const EVP_MD* algorithmOf(DigestKind kind) {
    switch (kind) {
    case DigestKind::Md5:
        return EVP_md5();
    case DigestKind::Sha1:
        return EVP_sha1();
    case DigestKind::Sha256:
        return EVP_sha256();
    case DigestKind::Sha512:
        return EVP_sha512();
    case DigestKind::Crc32:
        break;
    }
    return nullptr;
}

std::string hexOf(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

} // namespace

std::string_view digestName(DigestKind kind) {
    switch (kind) {
    case DigestKind::Crc32:
        return "CRC32";
    case DigestKind::Md5:
        return "MD5";
    case DigestKind::Sha1:
        return "SHA1";
    case DigestKind::Sha256:
        return "SHA256";
    case DigestKind::Sha512:
        return "SHA512";
    }
    return {};
}

std::size_t digestHexLength(DigestKind kind) {
    switch (kind) {
    case DigestKind::Crc32:
        return 8;
    case DigestKind::Md5:
        return 32;
    case DigestKind::Sha1:
        return 40;
    case DigestKind::Sha256:
        return 64;
    case DigestKind::Sha512:
        return 128;
    }
    return 0;
}

std::optional<DigestKind> digestKindOfLength(std::size_t hexCharacters) {
    for (DigestKind kind :
         {DigestKind::Crc32, DigestKind::Md5, DigestKind::Sha1, DigestKind::Sha256, DigestKind::Sha512}) {
        if (digestHexLength(kind) == hexCharacters)
            return kind;
    }
    return std::nullopt;
}

Digest::Digest(DigestKind kind) : m_kind(kind) {
    if (const EVP_MD* algorithm = algorithmOf(kind)) {
        m_hash = std::make_unique<Hash>();
        if (m_hash->context == nullptr || EVP_DigestInit_ex(m_hash->context, algorithm, nullptr) != 1)
            throw std::runtime_error("cannot start a " + std::string(digestName(kind)) + " digest");
    } else {
        m_crc = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
    }
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, std::size_t size) {
    if (m_hash) {
        if (EVP_DigestUpdate(m_hash->context, data, size) != 1)
            throw std::runtime_error("cannot compute a " + std::string(digestName(m_kind)) + " digest");
        return;
    }
    // zlib takes at most 4 GiB a call.
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const auto step = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        m_crc = static_cast<std::uint32_t>(::crc32(m_crc, bytes, step));
        bytes += step;
        size -= step;
    }
}

std::string Digest::hex() const {
    if (!m_hash) {
        const unsigned char bytes[] = {
            static_cast<unsigned char>(m_crc >> 24), static_cast<unsigned char>(m_crc >> 16),
            static_cast<unsigned char>(m_crc >> 8), static_cast<unsigned char>(m_crc)};
        return hexOf(bytes, sizeof bytes);
    }
    // Finishing a copy leaves this digest free to take more bytes.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool done = copy != nullptr && EVP_MD_CTX_copy_ex(copy, m_hash->context) == 1 &&
                      EVP_DigestFinal_ex(copy, value, &size) == 1;
    EVP_MD_CTX_free(copy);
    if (!done)
        throw std::runtime_error("cannot finish a " + std::string(digestName(m_kind)) + " digest");
    return hexOf(value, size);
}

} // namespace velkor
