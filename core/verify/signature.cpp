#include "core/verify/signature.h"

// Placeholder until the GPGME checks land.
namespace velkor {
std::optional<std::string> detachedSignatureOf(const std::string&) {
    return std::nullopt;
}
SignatureVerdict checkClearSigned(const std::string&) {
    return {};
}
SignatureVerdict checkDetached(const std::string&, const std::string&) {
    return {};
}
std::string signatureText(const SignatureVerdict&) {
    return "signature not checked";
}
} // namespace velkor
