#pragma once

#include <optional>
#include <string>

namespace velkor {

// What GnuPG says of the OpenPGP signature of a checksum file, checked against the user's own keyring.
struct SignatureVerdict final {
    enum class Outcome { Good, Bad, UnknownKey, NotChecked };
    Outcome outcome = Outcome::NotChecked;
    std::string signatureFile; // the detached signature checked; empty for a clear-signed file
    // Of the signing key as the signature names it (upper-case hex, as gpg prints it); a long key ID when
    // that is all the signature carries and the key is not in the keyring.
    std::string fingerprint;
    std::string signer; // "Name <mail>": the key's first user ID, when the key is in the keyring
    // Good: what weakens it ("the key has expired", "the key is revoked"); NotChecked: why, naming the file.
    std::string note;
};

// The detached signature beside `checksumFile`: checksumFile + ".sign", ".asc", ".gpg" or ".sig", the first
// that exists as a regular file; none otherwise.
std::optional<std::string> detachedSignatureOf(const std::string& checksumFile);

// Checks a clear-signed file (-----BEGIN PGP SIGNED MESSAGE-----) against the user's own keyring (GNUPGHOME
// when set, else ~/.gnupg). No key is ever fetched: GnuPG runs without its network helper.
SignatureVerdict checkClearSigned(const std::string& path);

// Checks `signatureFile` (armoured or binary) as a detached signature of `signedFile`, as checkClearSigned.
SignatureVerdict checkDetached(const std::string& signedFile, const std::string& signatureFile);

// One line for the user: "signed by FPR (Name <mail>), good", "signed by FPR (Name <mail>), good, but the key
// has expired", "signature BAD (by FPR)", "signed by a key not in your keyring (FPR)", "signature not
// checked: REASON".
std::string signatureText(const SignatureVerdict& verdict);

} // namespace velkor
