#pragma once

#include <optional>
#include <string>

namespace velkor {

// What the publisher's OpenPGP signature of a checksum file says, checked against the user's keyring.
struct SignatureVerdict final {
    enum class Outcome { Good, Bad, UnknownKey, NotChecked };
    Outcome outcome = Outcome::NotChecked;
    std::string signatureFile; // the detached signature checked; empty for a clear-signed file
    std::string fingerprint;
    std::string signer; // "Name <mail>", when the key is in the keyring
    std::string note;
};

std::optional<std::string> detachedSignatureOf(const std::string& checksumFile);
SignatureVerdict checkClearSigned(const std::string& path);
SignatureVerdict checkDetached(const std::string& signedFile, const std::string& signatureFile);
std::string signatureText(const SignatureVerdict& verdict);

} // namespace velkor
