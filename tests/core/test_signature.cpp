/*
 * Checks the verdicts on OpenPGP signatures of checksum files, using real keys and signatures made
 * by the gpg program. The fixture builds a temporary keyring with a publisher's key, points
 * GNUPGHOME at it and writes SHA256SUMS; a test then signs that file, may alter it or switch
 * keyrings, and calls checkClearSigned or checkDetached. The verdict's fields and its one-line
 * text from signatureText are both compared. GNUPGHOME belongs to the whole process, so the
 * fixture restores it after each test. Signing must come before a file is altered, a key revoked
 * or the keyring switched.
 */
#include "core/verify/signature.h"

#include "run_tool.h"
#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <vector>

using namespace velkor;
using ::testing::HasSubstr;
using velkor::testing::readFile;
using velkor::testing::runTool;
using velkor::testing::TempDir;
using velkor::testing::toolOutput;
using velkor::testing::writeFile;
namespace fs = std::filesystem;
using Outcome = SignatureVerdict::Outcome;

namespace {

// The text that gets signed. The second name, disc.iso.part2, occurs once, which lets a test find
// and alter one byte of it.
const std::string Sums = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  disc.iso\n"
                         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  disc.iso.part2\n";
// Given to gpg as the new key's user ID and later expected back, character for character, as the
// verdict's signer.
const std::string Publisher = "Test Publisher <publisher@example.org>";

// Clear wraps text and signature in one file; the other two give a separate signature, as armoured
// text or as raw packets.
enum class Form { Clear, Armoured, Binary };

// Keyrings of a test's own, each a throwaway GNUPGHOME. Under /tmp, since gpg-agent's socket path has a
// length limit. The code under test reads GNUPGHOME as a user's session sets it; gpg run here gets --homedir.
class Signature : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied because a later setenv may invalidate the pointer from getenv. An
        // optional keeps a variable that was unset apart from one that was set but empty.
        if (const char* old = std::getenv("GNUPGHOME"))
            m_oldHome = old;
        m_own = home("own");
        m_publisher = makeKey(m_own, Publisher);
        useKeyring(m_own);
        writeFile(m_dir / "SHA256SUMS", Sums);
    }
    void TearDown() override {
        // gpg leaves an agent running for a keyring it used. The agents are stopped here, while
        // the folders still exist, because m_dir is removed only when the fixture is destroyed
        // after TearDown.
        for (const auto& made : m_homes)
            EXPECT_EQ(runTool({"gpgconf", "--homedir", made, "--kill", "all"}), 0) << made;
        if (m_oldHome)
            ::setenv("GNUPGHOME", m_oldHome->c_str(), 1);
        else
            ::unsetenv("GNUPGHOME");
    }

    // Makes a keyring folder open to its owner alone, as gpg expects, and records it so that
    // TearDown stops its background processes. It does not select the keyring; useKeyring does
    // that.
    std::string home(const std::string& name) {
        const fs::path path = m_dir / name;
        fs::create_directory(path);
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
        m_homes.push_back(path.string());
        return path.string();
    }
    // Changes the environment of the whole process, so it affects the checks that follow until the
    // next call or TearDown. A failed assertion here leaves only this helper, not the calling
    // test.
    static void useKeyring(const std::string& home) { ASSERT_EQ(::setenv("GNUPGHOME", home.c_str(), 1), 0); }

    // Start of the commands that make keys and signatures. Batch mode keeps gpg from asking
    // questions, and --yes lets it overwrite an output file. The faked time is added only when
    // given; otherwise gpg uses the real clock.
    static std::vector<std::string> gpg(const std::string& home, const std::string& fakedTime) {
        std::vector<std::string> args{"gpg", "--homedir", home, "--batch", "--yes", "--passphrase", ""};
        if (!fakedTime.empty())
            args.insert(args.end(), {"--faked-system-time", fakedTime});
        return args;
    }
    // The fingerprint of a new ed25519 signing key.
    static std::string makeKey(const std::string& home, const std::string& uid,
                               const std::string& expiry = "never", const std::string& fakedTime = "") {
        auto args = gpg(home, fakedTime);
        args.insert(args.end(), {"--quick-gen-key", uid, "ed25519", "sign", expiry});
        // These checks do not stop the function, since it has to return a value; a failure is
        // recorded and the result may be an empty fingerprint.
        EXPECT_EQ(runTool(args), 0) << uid;
        const auto listing = toolOutput({"gpg", "--homedir", home, "--with-colons", "--list-keys", uid});
        EXPECT_TRUE(listing) << uid;
        // In the colon listing the fingerprint is the tenth field of an fpr record. The searched
        // text is a newline, three letters and nine colons, 13 characters in all, so the 40 hex
        // digits begin at at + 13. The first such record belongs to the primary key.
        const auto at = listing ? listing->find("\nfpr:::::::::") : std::string::npos;
        return at == std::string::npos ? std::string() : listing->substr(at + 13, 40);
    }
    static void sign(const std::string& home, const std::string& fpr, Form form, const fs::path& in,
                     const fs::path& out, const std::string& fakedTime = "") {
        auto args = gpg(home, fakedTime);
        // Names the signing key by fingerprint, because one keyring may hold several secret keys
        // and gpg would otherwise choose its default. Options go before the command and the input
        // file comes last.
        args.insert(args.end(), {"--local-user", fpr, "--output", out.string()});
        if (form == Form::Clear)
            args.push_back("--clearsign");
        else
            args.insert(args.end(), {"--detach-sign", form == Form::Armoured ? "--armor" : "--no-armor"});
        args.push_back(in.string());
        ASSERT_EQ(runTool(args), 0) << out;
    }
    // gpg keeps a revocation certificate for every key it makes, its armour line defused by a colon.
    void revoke(const std::string& fpr) {
        // gpg stores the certificate under the key's full fingerprint. With the one colon before
        // the dashes removed it becomes valid armour, and importing it marks the key as revoked in
        // the fixture's own keyring. gpg will not sign with a revoked key, so a signature has to
        // be made before this is called.
        std::string cert = readFile(fs::path(m_own) / "openpgp-revocs.d" / (fpr + ".rev"));
        cert.replace(cert.find(":-----BEGIN"), 1, "");
        writeFile(m_dir / "revocation.asc", cert);
        ASSERT_EQ(
            runTool({"gpg", "--homedir", m_own, "--batch", "--import", (m_dir / "revocation.asc").string()}),
            0);
    }
    std::string file(const std::string& name) const { return m_dir.file(name); }

    // Declared first and so destroyed last among the members; every keyring and signed file of a
    // test lies inside it.
    TempDir m_dir{"/tmp"};
    // Keyrings whose agents TearDown has to stop; home() adds each one it makes.
    std::vector<std::string> m_homes;
    std::optional<std::string> m_oldHome;
    std::string m_own;
    std::string m_publisher;
};

enum class Signer { Publisher, Expired, Revoked };
enum class Keyring { Own, Empty };

// One row: how the file is signed, by which key, what happens to it afterwards and the verdict
// that must follow. The note is the reservation attached to a good signature.
struct SignedCase {
    const char* name;
    Form form;
    const char* ending; // of the detached signature; none for a clear-signed file
    Signer signer;
    bool changed; // a byte of the signed text changed after signing
    Keyring keyring;
    Outcome outcome;
    const char* note;
};
// Found by GoogleTest through the argument's type, so a failing row is reported by its name rather
// than as raw bytes.
void PrintTo(const SignedCase& row, std::ostream* out) {
    *out << row.name;
}

class SignedFiles : public Signature, public ::testing::WithParamInterface<SignedCase> {
protected:
    // The fingerprint and user ID of the key that signs the row's file.
    std::pair<std::string, std::string> signingKey(std::string& fakedTime) {
        switch (GetParam().signer) {
        case Signer::Publisher:
            break;
        case Signer::Expired: // gpg refuses an expiry in the past, so the key is made and used back then
            fakedTime = "20200101T000000";
            // A life of one day from 1 January 2020 ends on 2 January, so the key is valid at the
            // faked time of signing and expired at the real time of checking.
            return {makeKey(m_own, "Old Publisher <old@example.org>", "1d", fakedTime),
                    "Old Publisher <old@example.org>"};
        case Signer::Revoked:
            return {makeKey(m_own, "Gone Publisher <gone@example.org>"), "Gone Publisher <gone@example.org>"};
        }
        return {m_publisher, Publisher};
    }
};

TEST_P(SignedFiles, GetTheVerdictOfTheUsersKeyring) {
    const SignedCase& row = GetParam();
    std::string fakedTime;
    const auto [fpr, uid] = signingKey(fakedTime);
    const bool clear = row.form == Form::Clear;
    // A clear-signed file carries its own text, so it gets a separate name; a detached signature
    // takes the name of the signed file plus the row's ending, such as SHA256SUMS.asc.
    const std::string signature = clear ? file("CHECKSUM") : file(std::string("SHA256SUMS") + row.ending);
    sign(m_own, fpr, row.form, file("SHA256SUMS"), signature, fakedTime);
    // Done only after signing, so a correct signature exists from a key that is revoked by the
    // time of the check.
    if (row.signer == Signer::Revoked)
        revoke(fpr);
    // The bytes covered by the signature: inside the clear-signed file itself, or in SHA256SUMS
    // beside a detached signature.
    const std::string changedFile = clear ? signature : file("SHA256SUMS");
    if (row.changed) {
        std::string text = readFile(changedFile);
        // Offset 9 in "disc.iso.part2" is the p, so the name becomes "disc.iso.qart2". The length
        // and the signature data stay as they were, which leaves the text as the only thing that
        // fails to match.
        text[text.find("disc.iso.part2") + 9] = 'q';
        writeFile(changedFile, text);
    }
    // Switched only now, since the publisher's key in the first keyring was needed for signing.
    if (row.keyring == Keyring::Empty)
        useKeyring(home("empty"));

    const SignatureVerdict verdict =
        clear ? checkClearSigned(signature) : checkDetached(file("SHA256SUMS"), signature);
    const std::string text = signatureText(verdict);
    EXPECT_EQ(verdict.outcome, row.outcome) << text;
    // Expected for every outcome in the table, even with an empty keyring, because the signature
    // itself names the key that made it.
    EXPECT_EQ(verdict.fingerprint, fpr);
    EXPECT_EQ(verdict.signatureFile, clear ? "" : signature);
    EXPECT_EQ(verdict.note, row.note);
    switch (row.outcome) {
    case Outcome::Good:
        EXPECT_EQ(verdict.signer, uid);
        // With a note the line goes on after "good": an expired key gives "good, but the key has
        // expired". The first character of the note decides whether ", but " is added.
        EXPECT_EQ(text, "signed by " + fpr + " (" + uid + "), good" + (*row.note ? ", but " : "") + row.note);
        break;
    case Outcome::Bad:
        EXPECT_EQ(text, "signature BAD (by " + fpr + ")");
        break;
    case Outcome::UnknownKey:
        EXPECT_EQ(verdict.signer, "");
        EXPECT_EQ(text, "signed by a key not in your keyring (" + fpr + ")");
        break;
    case Outcome::NotChecked:
        // Each row here has a signature that can be examined, so this outcome would mean that gpg
        // or the keyring failed.
        ADD_FAILURE() << "no row expects it";
    }
}

// An expired or revoked key still gives Good, with a note, because the signature does match the
// text; Bad is kept for altered text.
INSTANTIATE_TEST_SUITE_P(
    Forms, SignedFiles,
    ::testing::Values(SignedCase{"ClearSigned", Form::Clear, "", Signer::Publisher, false, Keyring::Own,
                                 Outcome::Good, ""},
                      SignedCase{"ArmouredSign", Form::Armoured, ".sign", Signer::Publisher, false,
                                 Keyring::Own, Outcome::Good, ""},
                      SignedCase{"ArmouredAsc", Form::Armoured, ".asc", Signer::Publisher, false,
                                 Keyring::Own, Outcome::Good, ""},
                      SignedCase{"ArmouredGpg", Form::Armoured, ".gpg", Signer::Publisher, false,
                                 Keyring::Own, Outcome::Good, ""},
                      SignedCase{"BinaryGpg", Form::Binary, ".gpg", Signer::Publisher, false, Keyring::Own,
                                 Outcome::Good, ""},
                      SignedCase{"BinarySig", Form::Binary, ".sig", Signer::Publisher, false, Keyring::Own,
                                 Outcome::Good, ""},
                      SignedCase{"ExpiredKey", Form::Binary, ".sig", Signer::Expired, false, Keyring::Own,
                                 Outcome::Good, "the key has expired"},
                      SignedCase{"RevokedKey", Form::Clear, "", Signer::Revoked, false, Keyring::Own,
                                 Outcome::Good, "the key is revoked"},
                      SignedCase{"ClearSignedChanged", Form::Clear, "", Signer::Publisher, true, Keyring::Own,
                                 Outcome::Bad, ""},
                      SignedCase{"DetachedChanged", Form::Binary, ".sig", Signer::Publisher, true,
                                 Keyring::Own, Outcome::Bad, ""},
                      SignedCase{"ClearSignedUnknownKey", Form::Clear, "", Signer::Publisher, false,
                                 Keyring::Empty, Outcome::UnknownKey, ""},
                      SignedCase{"DetachedUnknownKey", Form::Armoured, ".asc", Signer::Publisher, false,
                                 Keyring::Empty, Outcome::UnknownKey, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Several signatures in one file: a bad one spoils any good one; a good one wins over a key not held.
TEST_F(Signature, SeveralSignaturesGetTheVerdictOfTheWorst) {
    // A second keyring holds the stranger's key, so the fixture's own keyring can check the
    // publisher's signature but not the stranger's.
    const std::string other = home("other");
    const std::string stranger = makeKey(other, "Stranger <stranger@example.org>");
    // One extra newline makes this a different text, so a genuine signature of it is a bad one for
    // SHA256SUMS.
    writeFile(m_dir / "changed", Sums + "\n");
    sign(other, stranger, Form::Binary, file("SHA256SUMS"), file("by-stranger"));
    sign(m_own, m_publisher, Form::Binary, file("SHA256SUMS"), file("by-publisher"));
    sign(m_own, m_publisher, Form::Binary, file("changed"), file("of-other-text"));
    const std::string byStranger = readFile(file("by-stranger"));
    const std::string byPublisher = readFile(file("by-publisher"));

    // Binary signatures are plain packets and can be joined end to end into one file; armoured
    // ones carry header and footer lines around each. The unknown signer comes first here, so a
    // check that looked only at the first signature would not find the good one.
    writeFile(m_dir / "SHA256SUMS.sig", byStranger + byPublisher);
    SignatureVerdict verdict = checkDetached(file("SHA256SUMS"), file("SHA256SUMS.sig"));
    EXPECT_EQ(verdict.outcome, Outcome::Good) << signatureText(verdict);
    EXPECT_EQ(verdict.fingerprint, m_publisher);

    // The good signature now comes first and both are by the same key, so accepting the file at
    // the first success would give the wrong verdict.
    writeFile(m_dir / "SHA256SUMS.sig", byPublisher + readFile(file("of-other-text")));
    verdict = checkDetached(file("SHA256SUMS"), file("SHA256SUMS.sig"));
    EXPECT_EQ(verdict.outcome, Outcome::Bad) << signatureText(verdict);
    EXPECT_EQ(verdict.fingerprint, m_publisher);

    // The same pair as in the first case, now with neither key held; the fingerprint reported is
    // that of the first signature in the file.
    writeFile(m_dir / "SHA256SUMS.sig", byStranger + byPublisher);
    useKeyring(home("empty"));
    verdict = checkDetached(file("SHA256SUMS"), file("SHA256SUMS.sig"));
    EXPECT_EQ(verdict.outcome, Outcome::UnknownKey) << signatureText(verdict);
    EXPECT_EQ(verdict.fingerprint, stranger);
}

// A file that cannot be checked at all, and a part of the reason the user must be given.
struct UncheckedCase {
    const char* name;
    const char* make; // "garbage", "plain", "missing", "large", "folder", "fifo"
    bool clear;       // checked as a clear-signed file, else as the detached signature of SHA256SUMS
    const char* reason;
};
void PrintTo(const UncheckedCase& row, std::ostream* out) {
    *out << row.name;
}

class Unchecked : public Signature, public ::testing::WithParamInterface<UncheckedCase> {};

TEST_P(Unchecked, SaysWhyAndNamesTheFile) {
    const UncheckedCase& row = GetParam();
    const std::string path = file(row.clear ? "CHECKSUM" : "SHA256SUMS.sig");
    // Copied into a string so that the comparisons below compare text and not pointers. "missing"
    // has no branch, which leaves the path absent.
    const std::string make = row.make;
    if (make == "fifo") {
        // A pipe without a writer blocks an ordinary open for reading, so the check has to
        // recognise the file type without waiting on it, or this row would hang.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    } else if (make == "garbage") {
        writeFile(path, velkor::testing::randomBytes(300, 5));
    } else if (make == "plain") {
        writeFile(path, Sums);
    } else if (make == "large") {
        // 1 << 20 is 1048576, so the file is 1048577 bytes long, one byte over a mebibyte.
        writeFile(path, std::string((1 << 20) + 1, '-'));
    } else if (make == "folder") {
        fs::create_directory(path);
    }
    // SHA256SUMS was written by SetUp and is readable, so in the detached rows the reason can only
    // concern the signature file.
    const SignatureVerdict verdict =
        row.clear ? checkClearSigned(path) : checkDetached(file("SHA256SUMS"), path);
    EXPECT_EQ(verdict.outcome, Outcome::NotChecked);
    // The note names the file as well as the cause, which matters where a check involves two
    // files.
    EXPECT_THAT(verdict.note, HasSubstr(path));
    EXPECT_THAT(verdict.note, HasSubstr(row.reason));
    EXPECT_EQ(signatureText(verdict), "signature not checked: " + verdict.note);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Unchecked,
    ::testing::Values(UncheckedCase{"GarbageSig", "garbage", false, "holds no OpenPGP signature"},
                      UncheckedCase{"UnsignedChecksumFile", "plain", true, "holds no OpenPGP signature"},
                      UncheckedCase{"MissingSig", "missing", false, "No such file or directory"},
                      UncheckedCase{"LargerThanAnyChecksumFile", "large", true, "too large"},
                      UncheckedCase{"FolderSig", "folder", false, "not a regular file"},
                      UncheckedCase{"PipeInPlaceOfTheFile", "fifo", true, "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// A user without a keyring gets none made in their home by checking a download.
TEST_F(Signature, AUserWithoutAKeyringIsToldSoAndGetsNone) {
    sign(m_own, m_publisher, Form::Clear, file("SHA256SUMS"), file("CHECKSUM"));
    // Only a path: home() is avoided because it would create the folder, and the test has to show
    // that the check leaves it absent.
    const std::string none = (m_dir / "no-keyring").string();
    useKeyring(none);
    const SignatureVerdict verdict = checkClearSigned(file("CHECKSUM"));
    EXPECT_EQ(verdict.outcome, Outcome::NotChecked);
    EXPECT_EQ(signatureText(verdict),
              "signature not checked: you have no keyring (" + none + " does not exist)");
    EXPECT_FALSE(fs::exists(none));
}

// A keyring told to fetch unknown keys from a key server: the check neither asks one (its helper is never
// started, so the closed port is never even tried) nor takes in a key.
TEST_F(Signature, NeverFetchesAKeyWhateverGpgConfSays) {
    sign(m_own, m_publisher, Form::Clear, file("SHA256SUMS"), file("CHECKSUM"));
    // Made through home() so that TearDown also stops whatever gpg may have started for it.
    const std::string eager = home("eager");
    // auto-key-retrieve tells gpg to fetch the key of an unknown signer during verification, so
    // the check has to override the user's own configuration.
    writeFile(fs::path(eager) / "gpg.conf", "keyserver hkp://127.0.0.1:9\nauto-key-retrieve\n");
    useKeyring(eager);
    const SignatureVerdict verdict = checkClearSigned(file("CHECKSUM"));
    EXPECT_EQ(verdict.outcome, Outcome::UnknownKey) << signatureText(verdict);
    EXPECT_EQ(verdict.fingerprint, m_publisher);
    // gpg exits with an error when no listed key matches, so a result other than 0 means that the
    // keyring still lacks the publisher's key.
    EXPECT_NE(runTool({"gpg", "--homedir", eager, "--batch", "--list-keys", m_publisher}), 0)
        << "the key was imported";
    // gpgconf reports where the helper's socket would be for this keyring, without starting the
    // helper. The output ends in a newline, which is cut off before the path is looked up.
    const auto socket = toolOutput({"gpgconf", "--homedir", eager, "--list-dirs", "dirmngr-socket"});
    ASSERT_TRUE(socket && !socket->empty());
    EXPECT_FALSE(fs::exists(socket->substr(0, socket->find('\n')))) << "dirmngr was started";
}

TEST_F(Signature, DetachedSignatureOfFindsSignAscGpgSigInThatOrderAndNoFolder) {
    const std::string sums = file("SHA256SUMS");
    EXPECT_EQ(detachedSignatureOf(sums), std::nullopt);
    // Stays in place during the loop below, so the later endings must be found although the
    // preferred name is taken by a folder.
    fs::create_directory(sums + ".sign");
    EXPECT_EQ(detachedSignatureOf(sums), std::nullopt) << "a folder is no signature";
    // Goes from the least preferred ending to the most preferred and keeps the earlier files, so
    // each new one has to win over those already there.
    for (const char* ending : {".sig", ".gpg", ".asc"}) {
        writeFile(sums + ending, "x");
        EXPECT_EQ(detachedSignatureOf(sums), sums + ending);
    }
    // The folder has to go before a regular file can take its name.
    fs::remove(sums + ".sign");
    writeFile(sums + ".sign", "x");
    EXPECT_EQ(detachedSignatureOf(sums), sums + ".sign");
}

// Without gpg on the system, in a process of its own, where GPGME has not yet looked for it. The child
// makes its own folder and removes it before it exits.
TEST(SignatureDeathTest, WithoutGnuPGNothingIsChecked) {
    // This style runs the test program afresh for the child instead of continuing from a fork, so
    // no GPGME state from earlier tests is carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A function of its own, so that dir is destroyed on return; std::exit does not destroy local
    // objects, and calling it in here would leave the folder behind.
    const auto checkWithoutGpg = [] {
        TempDir dir("/tmp");
        writeFile(dir / "CHECKSUM", Sums);
        // Left empty and used as the whole PATH, so no gpg can be found by searching it.
        fs::create_directory(dir / "bin");
        ::setenv("PATH", dir.file("bin").c_str(), 1);
        const SignatureVerdict verdict = checkClearSigned(dir.file("CHECKSUM"));
        // Goes to standard error because that is the stream the death test matches against its
        // expected text.
        std::fprintf(stderr, "%s\n", signatureText(verdict).c_str());
        // The exit code carries the outcome to the parent process, which sees nothing else of the
        // child but its error output.
        return verdict.outcome == Outcome::NotChecked ? 0 : 1;
    };
    EXPECT_EXIT(std::exit(checkWithoutGpg()), ::testing::ExitedWithCode(0),
                "signature not checked: GnuPG is not installed");
}

TEST(SignatureText, OneLineWhateverTheKeyringHolds) {
    SignatureVerdict verdict;
    verdict.outcome = Outcome::Good;
    verdict.fingerprint = "ABCD";
    // A line break in a user ID would split the report in two. The text is quoted as a shell would
    // write it, with the break as a visible \n; the ordinary user IDs in the table above appear
    // without quotes.
    verdict.signer = "Evil\nName <e@example.org>";
    EXPECT_EQ(signatureText(verdict), "signed by ABCD ('Evil'$'\\n''Name <e@example.org>'), good");
    // Without a user ID the parentheses disappear too, leaving the fingerprint alone.
    verdict.signer.clear();
    EXPECT_EQ(signatureText(verdict), "signed by ABCD, good");
    // The note was never set, so signatureText supplies a reason of its own; the fingerprint still
    // held in the verdict does not appear.
    verdict.outcome = Outcome::NotChecked;
    EXPECT_EQ(signatureText(verdict), "signature not checked: no reason given");
}

} // namespace
