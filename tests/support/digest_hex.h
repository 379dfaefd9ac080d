#pragma once

#include "core/verify/digest.h"

#include <string>

namespace velkor::testing {

// The digest of `bytes` in hex, as sha256sum and md5sum print it.
inline std::string hexOf(DigestKind kind, const std::string& bytes) {
    Digest digest(kind);
    digest.update(bytes.data(), bytes.size());
    return digest.hex();
}

inline std::string sha256Of(const std::string& bytes) {
    return hexOf(DigestKind::Sha256, bytes);
}

} // namespace velkor::testing
