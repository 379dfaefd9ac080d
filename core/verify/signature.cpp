#include "core/verify/signature.h"

#include "core/base/posix_file.h"
#include "core/base/text_format.h"
#include "core/verify/checksum_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <gpgme.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

namespace velkor {

namespace {

struct ContextRelease final {
    void operator()(gpgme_ctx_t ctx) const { gpgme_release(ctx); }
};
struct DataRelease final {
    void operator()(gpgme_data_t data) const { gpgme_data_release(data); }
};
struct KeyRelease final {
    void operator()(gpgme_key_t key) const { gpgme_key_unref(key); }
};
using Context = std::unique_ptr<std::remove_pointer_t<gpgme_ctx_t>, ContextRelease>;
using Data = std::unique_ptr<std::remove_pointer_t<gpgme_data_t>, DataRelease>;
using Key = std::unique_ptr<std::remove_pointer_t<gpgme_key_t>, KeyRelease>;

// GPGME's words for an error; its thread-safe form, since checks may run side by side.
std::string gpgmeText(gpgme_error_t error) {
    char buffer[512];
    if (gpgme_strerror_r(error, buffer, sizeof buffer) != 0)
        return "GnuPG error " + std::to_string(gpgme_err_code(error));
    return buffer;
}

std::string upperAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// GPGME sets itself up once per process, before its first context. Its version, or none when the library
// is older than the one this program was built against.
const char* gpgmeVersion() {
    static std::once_flag once;
    static const char* version = nullptr;
    std::call_once(once, [] { version = gpgme_check_version(GPGME_VERSION); });
    return version;
}

// Why GnuPG cannot check signatures here, or none when it can.
std::optional<std::string> engineProblem() {
    if (gpgmeVersion() == nullptr)
        return std::string("the GPGME library is older than ") + GPGME_VERSION + ", which this program needs";
    const gpgme_error_t error = gpgme_engine_check_version(GPGME_PROTOCOL_OpenPGP);
    if (error == 0)
        return std::nullopt;
    gpgme_engine_info_t info = nullptr;
    if (const gpgme_error_t infoError = gpgme_get_engine_info(&info))
        return "GnuPG cannot be used (" + gpgmeText(error) + "; " + gpgmeText(infoError) + ")";
    for (; info != nullptr; info = info->next) {
        if (info->protocol != GPGME_PROTOCOL_OpenPGP || info->file_name == nullptr)
            continue;
        if (info->version == nullptr)
            return "GnuPG cannot be used: " + displayName(info->file_name) + " does not tell its version";
        return "GnuPG " + std::string(info->version) + " (" + displayName(info->file_name) +
               ") is older than the " + (info->req_version != nullptr ? info->req_version : "version") +
               " GPGME needs";
    }
    // GPGME lists no engine whose program it cannot find, through gpgconf or on PATH.
    return std::string("GnuPG is not installed (GPGME finds no gpg)");
}

// A context on the user's keyring that never goes online, or none with the reason.
Context newContext(std::string& whyNot) {
    gpgme_ctx_t raw = nullptr;
    if (const gpgme_error_t error = gpgme_new(&raw)) {
        whyNot = "GPGME cannot start: " + gpgmeText(error);
        return nullptr;
    }
    Context ctx(raw);
    if (const gpgme_error_t error = gpgme_set_protocol(raw, GPGME_PROTOCOL_OpenPGP)) {
        whyNot = "GPGME cannot use OpenPGP: " + gpgmeText(error);
        return nullptr;
    }
    // gpg then runs with --disable-dirmngr: no key server and no key directory are asked, whatever gpg.conf
    // says (auto-key-retrieve, auto-key-locate).
    gpgme_set_offline(raw, 1);
    return ctx;
}

// A file for GPGME to read through a descriptor of ours, so that it is never copied whole; refused when it
// is not a regular file (a pipe would hang gpg) or larger than any checksum file.
class InputFile final {
public:
    // Empty when ready, else the reason, naming the file.
    std::string open(const std::string& path) {
        const std::string shown = displayName(path);
        // Never blocks, so a pipe put in the file's place cannot hang the check.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return shown + ": " + errorText(errno);
        m_fd.reset(fd);
        struct stat info {};
        if (::fstat(m_fd.get(), &info) != 0)
            return shown + ": " + errorText(errno);
        if (!S_ISREG(info.st_mode))
            return shown + ": not a regular file";
        if (static_cast<std::uint64_t>(info.st_size) > ChecksumFileLimit)
            return shown + ": too large for a checksum file or its signature";
        gpgme_data_t raw = nullptr;
        if (const gpgme_error_t error = gpgme_data_new_from_fd(&raw, m_fd.get()))
            return shown + ": " + gpgmeText(error);
        m_data.reset(raw);
        return {};
    }
    gpgme_data_t data() const { return m_data.get(); }

private:
    Descriptor m_fd; // outlives m_data, which reads from it
    Data m_data;
};

// The text of a clear-signed file, which GPGME must write somewhere; nobody reads it here.
ssize_t discard(void*, const void*, std::size_t size) {
    return static_cast<ssize_t>(size);
}
gpgme_data_cbs discarding{nullptr, discard, nullptr, nullptr};

// One signature as GnuPG reported it, copied out before the next operation on the context frees it.
struct Seen final {
    gpgme_err_code_t status = GPG_ERR_NO_ERROR;
    gpgme_sigsum_t summary = gpgme_sigsum_t(0);
    bool wrongKeyUsage = false;
    std::string fpr;
};

bool isValid(gpgme_err_code_t status) {
    return status == GPG_ERR_NO_ERROR || status == GPG_ERR_KEY_EXPIRED || status == GPG_ERR_SIG_EXPIRED ||
           status == GPG_ERR_CERT_REVOKED;
}

// Bad if any is bad, else the first valid one, else the first by an unknown key, else the first.
const Seen& deciding(const std::vector<Seen>& seen) {
    for (const auto& test : {+[](gpgme_err_code_t s) { return s == GPG_ERR_BAD_SIGNATURE; }, +isValid,
                             +[](gpgme_err_code_t s) { return s == GPG_ERR_NO_PUBKEY; }}) {
        const auto found =
            std::find_if(seen.begin(), seen.end(), [test](const Seen& s) { return test(s.status); });
        if (found != seen.end())
            return *found;
    }
    return seen.front();
}

// What weakens a valid signature, in words.
std::string weaknesses(const Seen& sig) {
    std::vector<std::string> notes;
    if (sig.status == GPG_ERR_CERT_REVOKED || (sig.summary & GPGME_SIGSUM_KEY_REVOKED) != 0)
        notes.push_back("the key is revoked");
    if (sig.status == GPG_ERR_KEY_EXPIRED || (sig.summary & GPGME_SIGSUM_KEY_EXPIRED) != 0)
        notes.push_back("the key has expired");
    if (sig.status == GPG_ERR_SIG_EXPIRED || (sig.summary & GPGME_SIGSUM_SIG_EXPIRED) != 0)
        notes.push_back("the signature has expired");
    if (sig.wrongKeyUsage)
        notes.push_back("the key is not meant for signing");
    std::string text;
    for (const auto& note : notes)
        text += (text.empty() ? "" : ", and ") + note;
    return text;
}

// The signing key's first user ID and, where the signature named only a key ID, its whole fingerprint.
// A key not in the keyring leaves both as they are; a keyring that cannot be read says so in the note.
void nameSigner(gpgme_ctx_t ctx, SignatureVerdict& verdict) {
    if (verdict.fingerprint.empty())
        return;
    gpgme_key_t raw = nullptr;
    const gpgme_error_t error = gpgme_get_key(ctx, verdict.fingerprint.c_str(), &raw, 0);
    if (gpgme_err_code(error) == GPG_ERR_EOF)
        return;
    if (error != 0) {
        const std::string problem = "the signer's key cannot be read (" + gpgmeText(error) + ")";
        verdict.note += (verdict.note.empty() ? "" : ", and ") + problem;
        return;
    }
    const Key key(raw);
    if (key->uids != nullptr && key->uids->uid != nullptr)
        verdict.signer = key->uids->uid;
    for (gpgme_subkey_t sub = key->subkeys; sub != nullptr; sub = sub->next) {
        if (sub->keyid != nullptr && sub->fpr != nullptr && verdict.fingerprint == upperAscii(sub->keyid))
            verdict.fingerprint = upperAscii(sub->fpr);
    }
}

// The signatures GnuPG found, or none with the reason naming `shown`, the file that should hold them.
std::optional<std::vector<Seen>> verify(gpgme_ctx_t ctx, gpgme_data_t signature, gpgme_data_t signedText,
                                        gpgme_data_t plain, const std::string& shown, std::string& whyNot) {
    if (const gpgme_error_t error = gpgme_op_verify(ctx, signature, signedText, plain)) {
        const gpgme_err_code_t code = gpgme_err_code(error);
        whyNot = code == GPG_ERR_NO_DATA    ? shown + " holds no OpenPGP signature"
                 : code == GPG_ERR_BAD_DATA ? shown + " holds a damaged OpenPGP signature"
                                            : shown + ": GnuPG could not check it (" + gpgmeText(error) + ")";
        return std::nullopt;
    }
    const gpgme_verify_result_t result = gpgme_op_verify_result(ctx);
    std::vector<Seen> seen;
    for (gpgme_signature_t sig = result != nullptr ? result->signatures : nullptr; sig != nullptr;
         sig = sig->next) {
        seen.push_back({gpgme_err_code(sig->status), sig->summary, sig->wrong_key_usage != 0,
                        sig->fpr != nullptr ? upperAscii(sig->fpr) : std::string()});
    }
    if (seen.empty()) {
        whyNot = shown + " holds no OpenPGP signature";
        return std::nullopt;
    }
    return seen;
}

// gpg makes a keyring where it finds none: a check of a download must not leave one in the user's home.
std::optional<std::string> missingKeyring() {
    const char* gnupgHome = std::getenv("GNUPGHOME");
    const char* home = std::getenv("HOME");
    std::string folder;
    if (gnupgHome != nullptr && *gnupgHome != '\0')
        folder = gnupgHome;
    else if (home != nullptr && *home != '\0')
        folder = std::string(home) + "/.gnupg";
    else
        return std::nullopt;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 || errno != ENOENT)
        return std::nullopt;
    return "you have no keyring (" + displayName(folder) + " does not exist)";
}

// Checks `signature`, alone (clear-signed) or over `signedFile`, and judges what GnuPG found.
SignatureVerdict check(const std::string& signatureFile, const std::string* signedFile) {
    SignatureVerdict verdict;
    if (signedFile != nullptr)
        verdict.signatureFile = signatureFile;
    if (auto problem = engineProblem()) {
        verdict.note = std::move(*problem);
        return verdict;
    }
    if (auto missing = missingKeyring()) {
        verdict.note = std::move(*missing);
        return verdict;
    }
    const Context ctx = newContext(verdict.note);
    if (!ctx)
        return verdict;
    InputFile signature;
    InputFile text;
    if (verdict.note = signature.open(signatureFile); !verdict.note.empty())
        return verdict;
    if (signedFile != nullptr) {
        if (verdict.note = text.open(*signedFile); !verdict.note.empty())
            return verdict;
    }
    gpgme_data_t rawPlain = nullptr;
    if (signedFile == nullptr) {
        if (const gpgme_error_t error = gpgme_data_new_from_cbs(&rawPlain, &discarding, nullptr)) {
            verdict.note = displayName(signatureFile) + ": " + gpgmeText(error);
            return verdict;
        }
    }
    const Data plain(rawPlain);
    const auto seen = verify(ctx.get(), signature.data(), text.data(), plain.get(),
                             displayName(signatureFile), verdict.note);
    if (!seen)
        return verdict;
    const Seen& sig = deciding(*seen);
    verdict.fingerprint = sig.fpr;
    verdict.outcome = sig.status == GPG_ERR_BAD_SIGNATURE ? SignatureVerdict::Outcome::Bad
                      : isValid(sig.status)               ? SignatureVerdict::Outcome::Good
                      : sig.status == GPG_ERR_NO_PUBKEY   ? SignatureVerdict::Outcome::UnknownKey
                                                          : SignatureVerdict::Outcome::NotChecked;
    if (verdict.outcome == SignatureVerdict::Outcome::Good)
        verdict.note = weaknesses(sig);
    if (verdict.outcome == SignatureVerdict::Outcome::NotChecked)
        verdict.note = displayName(signatureFile) + ": " + gpgmeText(gpgme_error(sig.status));
    if (verdict.outcome == SignatureVerdict::Outcome::Good ||
        verdict.outcome == SignatureVerdict::Outcome::Bad)
        nameSigner(ctx.get(), verdict);
    return verdict;
}

} // namespace

std::optional<std::string> detachedSignatureOf(const std::string& checksumFile) {
    for (const char* ending : {".sign", ".asc", ".gpg", ".sig"}) {
        const std::string candidate = checksumFile + ending;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return candidate;
    }
    return std::nullopt;
}

SignatureVerdict checkClearSigned(const std::string& path) {
    return check(path, nullptr);
}

SignatureVerdict checkDetached(const std::string& signedFile, const std::string& signatureFile) {
    return check(signatureFile, &signedFile);
}

std::string signatureText(const SignatureVerdict& verdict) {
    const std::string fpr = verdict.fingerprint.empty() ? "an unnamed key" : verdict.fingerprint;
    switch (verdict.outcome) {
    case SignatureVerdict::Outcome::Good: {
        std::string text = "signed by " + fpr;
        if (!verdict.signer.empty())
            text += " (" + displayName(verdict.signer) + ")";
        text += ", good";
        if (!verdict.note.empty())
            text += ", but " + verdict.note;
        return text;
    }
    case SignatureVerdict::Outcome::Bad:
        return "signature BAD (by " + fpr + ")";
    case SignatureVerdict::Outcome::UnknownKey:
        return "signed by a key not in your keyring (" + fpr + ")";
    case SignatureVerdict::Outcome::NotChecked:
        break;
    }
    return "signature not checked: " + (verdict.note.empty() ? std::string("no reason given") : verdict.note);
}

} // namespace velkor
