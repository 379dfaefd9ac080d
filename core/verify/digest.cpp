/*
 * Computes checksums piece by piece and translates between algorithms, their names and their
 * digest lengths. A Digest picks one of three engines when it is made: OpenSSL, the BLAKE2 library
 * for BLAKE2b shorter than 512 bits, or zlib for CRC32. update and hex then find the engine by
 * which pointer is set, with CRC32 as the case where neither is. hex leaves the running state
 * alone, so it may be called between updates.
 */
#include "core/verify/digest.h"

#include "core/base/text_format.h"

#include <blake2.h>
#include <openssl/evp.h>
#include <stdexcept>
#include <zlib.h>

namespace velkor {

// Owns the OpenSSL context. Copying this struct would free the context twice, so it is held
// through a unique_ptr.
struct Digest::Hash final {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Hash() { EVP_MD_CTX_free(context); }
};

struct Digest::Blake2b final {
    blake2b_state state{};
};

namespace {

using Family = DigestKind::Family;

// A null result means that OpenSSL is not used for this kind, and the constructor picks another
// engine.
const EVP_MD* algorithmOf(DigestKind kind) {
    switch (kind.family) {
    case Family::Md5:
        return EVP_md5();
    case Family::Sha1:
        return EVP_sha1();
    case Family::Sha224:
        return EVP_sha224();
    case Family::Sha256:
        return EVP_sha256();
    case Family::Sha384:
        return EVP_sha384();
    case Family::Sha512:
        return EVP_sha512();
    case Family::Blake2b:
        // A shorter BLAKE2b is not the start of the 512-bit one, because the length goes into its
        // initial state. It therefore cannot be cut from EVP_blake2b512.
        return kind.bits == 512 ? EVP_blake2b512() : nullptr;
    case Family::Crc32:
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

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::optional<DigestKind> DigestKind::blake2b(unsigned bits) {
    // BLAKE2b gives whole bytes, 1 to 64 of them: 256 passes, 252 and 520 do not.
    if (bits == 0 || bits > 512 || bits % 8 != 0)
        return std::nullopt;
    return DigestKind{Family::Blake2b, static_cast<std::uint16_t>(bits)};
}

// These names are more than display text: digestKindOfTag matches tags against them, checksumLine
// writes them and EntryCollector builds keys from them.
std::string digestName(DigestKind kind) {
    switch (kind.family) {
    case Family::Crc32:
        return "CRC32";
    case Family::Md5:
        return "MD5";
    case Family::Sha1:
        return "SHA1";
    case Family::Sha224:
        return "SHA224";
    case Family::Sha256:
        return "SHA256";
    case Family::Sha384:
        return "SHA384";
    case Family::Sha512:
        return "SHA512";
    case Family::Blake2b:
        // As b2sum --tag writes it.
        return kind.bits == 512 ? "BLAKE2b" : "BLAKE2b-" + std::to_string(kind.bits);
    }
    return {};
}

std::size_t digestHexLength(DigestKind kind) {
    // Four bits a character: 256 bits make 64.
    return kind.bits / 4;
}

std::vector<DigestKind> digestKindsOfLength(std::size_t hexCharacters) {
    // The order matters, as withKinds takes the first kind as the main one: 40 characters give
    // SHA1, then BLAKE2b-160.
    std::vector<DigestKind> kinds;
    for (DigestKind kind : FixedDigestKinds) {
        // CRC32 comes in forms of its own (SFV, .crc), never as a bare digest of eight characters.
        if (kind != DigestKind::Crc32 && digestHexLength(kind) == hexCharacters)
            kinds.push_back(kind);
    }
    // An odd count is no whole number of bytes. Counts above 128 are refused by blake2b, as 130
    // characters would be 520 bits.
    if (hexCharacters % 2 == 0 && hexCharacters > 0)
        if (auto blake2b = DigestKind::blake2b(static_cast<unsigned>(hexCharacters * 4)))
            kinds.push_back(*blake2b);
    return kinds;
}

std::optional<DigestKind> digestKindOfTag(std::string_view tag) {
    std::string name;
    for (char c : lowerAscii(tag)) {
        // Without the marks, SHA-256 and SHA_256 both become sha256, and SHA2-256 becomes sha2256,
        // the seven characters tested below. SHA3-256 becomes sha3256, matches nothing and stays
        // unknown.
        if (c != '-' && c != '_')
            name += c;
    }
    // OpenSSL 3 says SHA2-256 for what coreutils calls SHA256.
    if (name.size() == 7 && name.starts_with("sha2") && allDigits(name.substr(4)))
        name = "sha" + name.substr(4);
    if (name == "crc" || name == "crc32")
        return DigestKind::Crc32;
    for (DigestKind kind : FixedDigestKinds) {
        if (name == lowerAscii(digestName(kind)))
            return kind;
    }
    if (name.starts_with("blake2b")) {
        const std::string bits = name.substr(7);
        if (bits.empty())
            return DigestKind::blake2b();
        // At most three digits keep std::stoul in range; blake2b then refuses numbers such as 257
        // or 999.
        if (allDigits(bits) && bits.size() <= 3)
            return DigestKind::blake2b(static_cast<unsigned>(std::stoul(bits)));
    }
    return std::nullopt;
}

Digest::Digest(DigestKind kind) : m_kind(kind) {
    if (const EVP_MD* algorithm = algorithmOf(kind)) {
        m_hash = std::make_unique<Hash>();
        // The context is allocated in Hash without a check, so a failed allocation shows up here
        // as null.
        if (m_hash->context == nullptr || EVP_DigestInit_ex(m_hash->context, algorithm, nullptr) != 1)
            throw std::runtime_error("cannot start a " + digestName(kind) + " digest");
    } else if (kind.family == Family::Blake2b) {
        m_blake2b = std::make_unique<Blake2b>();
        // The length is fixed now, in bytes, and hex must ask for the same one.
        if (blake2b_init(&m_blake2b->state, kind.bits / 8) != 0)
            throw std::runtime_error("cannot start a " + digestName(kind) + " digest");
    } else {
        // With no data, zlib returns the value a CRC32 starts from.
        m_crc = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
    }
}

// Defined here because the unique_ptr members can destroy Hash and Blake2b only where those types
// are complete.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, std::size_t size) {
    if (m_hash) {
        if (EVP_DigestUpdate(m_hash->context, data, size) != 1)
            throw std::runtime_error("cannot compute a " + digestName(m_kind) + " digest");
        return;
    }
    if (m_blake2b) {
        if (blake2b_update(&m_blake2b->state, static_cast<const std::uint8_t*>(data), size) != 0)
            throw std::runtime_error("cannot compute a " + digestName(m_kind) + " digest");
        return;
    }
    // zlib takes at most 4 GiB a call.
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // Steps of at most 1 GiB fit zlib's 32-bit length: 5 GiB take five calls, each going on
        // from the last m_crc. A size of zero changes nothing.
        const auto step = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        m_crc = static_cast<std::uint32_t>(::crc32(m_crc, bytes, step));
        bytes += step;
        size -= step;
    }
}

std::string Digest::hex() const {
    if (m_blake2b) {
        // The state is plain data: finishing a copy leaves this one free to take more bytes.
        blake2b_state copy = m_blake2b->state;
        std::uint8_t value[BLAKE2B_OUTBYTES];
        if (blake2b_final(&copy, value, m_kind.bits / 8) != 0)
            throw std::runtime_error("cannot finish a " + digestName(m_kind) + " digest");
        return hexOf(value, m_kind.bits / 8);
    }
    if (!m_hash) {
        // Highest byte first, the order in which SFV files write it; leading zeros stay, so the
        // text has eight characters.
        const unsigned char bytes[] = {
            static_cast<unsigned char>(m_crc >> 24), static_cast<unsigned char>(m_crc >> 16),
            static_cast<unsigned char>(m_crc >> 8), static_cast<unsigned char>(m_crc)};
        return hexOf(bytes, sizeof bytes);
    }
    // Finishing a copy leaves this digest free to take more bytes.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Each step runs only if the one before it worked. The copy is freed before the throw, so a
    // failure leaks nothing, and EVP_MD_CTX_free accepts null.
    const bool done = copy != nullptr && EVP_MD_CTX_copy_ex(copy, m_hash->context) == 1 &&
                      EVP_DigestFinal_ex(copy, value, &size) == 1;
    EVP_MD_CTX_free(copy);
    if (!done)
        throw std::runtime_error("cannot finish a " + digestName(m_kind) + " digest");
    return hexOf(value, size);
}

} // namespace velkor
