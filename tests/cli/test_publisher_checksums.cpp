// Checksum files in the exact forms distributions publish them, made at test time with Debian's own tools:
// the right line verifies, a flipped byte fails naming the image or the part, a signature is checked, and
// every checksum file is accounted for.
#include "cli_test_support.h"

#include "gnupg_home.h"
#include "run_tool.h"
#include "whole_disk.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace velkor::testing;
using ::testing::HasSubstr;
using ::testing::Not;

// Puts checksum files beside a set, runs velkor-join and compares its account with the text
// expected. PublisherSet builds the set, a reference image in stage/ and a signing key;
// PublisherForms then runs one table row per checksum format, first on whole parts and then on a
// damaged one. Further tests on the same fixture cover signatures, entries for other files, the
// limit on files read and --check. The SplitSetChecksums tests build their own numbered sets,
// where the image name comes from the stem or from the record.
const std::string Publisher = "Test Publisher <publisher@example.org>";

// A Global Image set of three parts whose image, disc.iso, is also kept in stage/ for the tools to read,
// and a keyring holding the publisher's key.
class PublisherSet : public ::testing::Test {
public:
    void SetUp() override {
        // The sizes add up to 455994 bytes, the number that the signed checksum files quote in
        // their comment line. Change one and those texts, and the forging test that searches for
        // the number, must follow.
        parts = wholeDiskParts({150999, 151998, 152997}, 29);
        for (int i = 1; i <= 3; ++i)
            writeFile(part(i), parts[i - 1]);
        // The reference image is kept in a subfolder so that disc.iso beside the set can come from
        // the join alone.
        fs::create_directory(dir / "stage");
        writeFile(dir / "stage/disc.iso", parts[0] + parts[1] + parts[2]);
        fingerprint = keyring.makeKey(Publisher);
        // Skipping inside SetUp also keeps the test body from running.
        if (fingerprint.empty())
            GTEST_SKIP() << "gpg cannot make a key here";
    }

    fs::path part(int number) const { return dir / ("disc (1" + std::to_string(number) + ").gi"); }

    // Runs a shell command in stage/ (or in the set's folder) and keeps what it printed as dir/NAME.
    void make(const std::string& name, const std::string& command, bool inSetFolder = false) const {
        // The command runs inside the folder, so the tools print the bare name disc.iso and not a
        // full path. The folder is put in single quotes, so its path must not contain one.
        const std::string folder = (inSetFolder ? dir.path() : dir / "stage").string();
        const auto out = toolOutput({"sh", "-c", "cd '" + folder + "' && " + command});
        ASSERT_TRUE(out) << command;
        // The file goes beside the set, where the join looks for checksum files, even when the
        // command ran in stage/.
        writeFile(dir / name, *out);
    }
    // The signed text has to end up under the original name, so the plain file is moved aside
    // first. It is removed afterwards, or it would lie beside the set as one more checksum file.
    void clearSign(const std::string& name) const {
        fs::rename(dir / name, dir / (name + ".unsigned"));
        ASSERT_TRUE(keyring.clearSign(dir / (name + ".unsigned"), dir / name));
        fs::remove(dir / (name + ".unsigned"));
    }
    std::string goodSignature() const { return "signed by " + fingerprint + " (" + Publisher + "), good"; }

    // Tests join more than once in the same folder, and -f lets a later run replace the disc.iso
    // left by an earlier one.
    RunResult join() const { return runJoin({"-f", (dir / "disc.gi").string()}); }

    TempDir dir;
    std::vector<std::string> parts;
    // Members are built in the order declared: dir must exist before keyring takes a path in it,
    // and keyring before usingKeyring asks for its path. Destruction runs the other way, so the
    // folder goes last.
    GnupgHome keyring{dir / "gnupg"};
    ScopedGnupgHome usingKeyring{keyring.path()};
    std::string fingerprint;
};

struct PublisherForm {
    const char* name;
    // Gets the fixture as const, which is why make() and clearSign() are const although they
    // change files on disk.
    std::function<void(const PublisherSet&)> make;
    std::string verified;   // on stdout after the join: "FILE: verified (...)"
    std::string damaged;    // on stderr once a byte of the second part is flipped
    bool signedByPublisher; // the account line ends with the good signature
};

// Takes the parameter through WithParamInterface because PublisherSet is already a fixture and
// also serves the plain TEST_F tests below.
class PublisherForms : public PublisherSet, public ::testing::WithParamInterface<PublisherForm> {};

TEST_P(PublisherForms, TheRightLineVerifiesAndAFlippedByteFails) {
    const PublisherForm& form = GetParam();
    form.make(*this);
    const auto whole = join();
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(whole.err, "") << "nothing in a publisher's own file is worth a warning";
    // An unsigned form must end its line straight after the closing bracket, so the newline is
    // part of the text looked for; a stray remark about a signature would fail it.
    EXPECT_THAT(whole.out, HasSubstr((dir / form.verified).string() +
                                     (form.signedByPublisher ? "; " + goodSignature() : std::string("\n"))));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two images of 455994 bytes.
    EXPECT_TRUE(readFile(dir / "disc.iso") == readFile(dir / "stage/disc.iso"));

    std::string damaged = parts[1];
    // Flipping one bit always changes the byte and keeps the part's size, so the damage has to be
    // found by its digest. The byte lies at 150999 + 4321 = 155320 in the image.
    damaged[4321] = static_cast<char>(damaged[4321] ^ 0x08);
    writeFile(part(2), damaged);
    const auto failed = join();
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_THAT(failed.err, HasSubstr(form.damaged));
    // The failed join ran with -f over the image from the first join; a refused result must not
    // replace it.
    EXPECT_TRUE(readFile(dir / "disc.iso") == readFile(dir / "stage/disc.iso")) << "the old image stays";
}

const std::string ImageSha256 = "disc.iso: the joined image's SHA256 is";

INSTANTIATE_TEST_SUITE_P(
    Distributions, PublisherForms,
    ::testing::Values(
        PublisherForm{"DebianSha256SumsSigned",
                      [](const PublisherSet& s) {
                          s.make("SHA256SUMS", "sha256sum disc.iso");
                          ASSERT_TRUE(
                              s.keyring.detachSign(s.dir / "SHA256SUMS", s.dir / "SHA256SUMS.sign", true));
                      },
                      "SHA256SUMS: verified (SHA256 of the image, line 1)", ImageSha256, true},
        PublisherForm{
            "DebianSha512Sums", [](const PublisherSet& s) { s.make("SHA512SUMS", "sha512sum disc.iso"); },
            "SHA512SUMS: verified (SHA512 of the image, line 1)", "the joined image's SHA512 is", false},
        PublisherForm{"UbuntuBinaryMarkerAndGpgSignature",
                      [](const PublisherSet& s) {
                          // With -b the tool puts an asterisk before the name, which must not be
                          // taken as part of it.
                          s.make("SHA256SUMS", "sha256sum -b disc.iso");
                          ASSERT_TRUE(
                              s.keyring.detachSign(s.dir / "SHA256SUMS", s.dir / "SHA256SUMS.gpg", false));
                      },
                      "SHA256SUMS: verified (SHA256 of the image, line 1)", ImageSha256, true},
        PublisherForm{"FedoraClearSignedChecksum",
                      [](const PublisherSet& s) {
                          s.make("Fedora-Workstation-41-x86_64-CHECKSUM",
                                 "echo '# disc.iso: 455994 bytes' && sha256sum --tag disc.iso");
                          s.clearSign("Fedora-Workstation-41-x86_64-CHECKSUM");
                      },
                      "Fedora-Workstation-41-x86_64-CHECKSUM: verified (SHA256 of the image, line 5)",
                      ImageSha256, true},
        PublisherForm{"OpenSuseClearSignedSha256",
                      [](const PublisherSet& s) {
                          s.make("disc.iso.sha256", "sha256sum disc.iso");
                          s.clearSign("disc.iso.sha256");
                      },
                      "disc.iso.sha256: verified (SHA256 of the image, line 4)", ImageSha256, true},
        PublisherForm{"ArchSha256SumsTxt",
                      [](const PublisherSet& s) { s.make("sha256sums.txt", "sha256sum disc.iso"); },
                      "sha256sums.txt: verified (SHA256 of the image, line 1)", ImageSha256, false},
        PublisherForm{"ArchB2SumsTxt", [](const PublisherSet& s) { s.make("b2sums.txt", "b2sum disc.iso"); },
                      "b2sums.txt: verified (BLAKE2b of the image, line 1)", "the joined image's BLAKE2b is",
                      false},
        PublisherForm{"B2sumOf256Bits",
                      [](const PublisherSet& s) { s.make("b2sums.txt", "b2sum -l 256 disc.iso"); },
                      "b2sums.txt: verified (BLAKE2b-256 of the image, line 1)",
                      "the joined image's BLAKE2b-256 is", false},
        PublisherForm{
            "GentooDigests",
            [](const PublisherSet& s) {
                s.make("disc.iso.DIGESTS", "echo '# BLAKE2B HASH' && b2sum disc.iso && echo '# SHA512 "
                                           "HASH' && sha512sum disc.iso");
            },
            "disc.iso.DIGESTS: verified (BLAKE2b of the image, line 2; SHA512 of the image, line 4)",
            "the joined image's BLAKE2b is", false},
        PublisherForm{
            "Md5WithWindowsLineEnds",
            [](const PublisherSet& s) { s.make("disc.iso.md5", "md5sum disc.iso | sed 's/$/\\r/'"); },
            "disc.iso.md5: verified (MD5 of the image, line 1)", "the joined image's MD5 is", false},
        PublisherForm{
            "CksfvOfTheParts",
            [](const PublisherSet& s) {
                s.make("disc.sfv", "cksfv 'disc (11).gi' 'disc (12).gi' 'disc (13).gi'", true);
            },
            "disc.sfv: verified (CRC32 of disc (11).gi, line 7; CRC32 of disc (12).gi, line 8; CRC32 of disc "
            "(13).gi, line 9)",
            "disc (12).gi: its CRC32 is", false},
        PublisherForm{"ByteOrderMark",
                      [](const PublisherSet& s) {
                          s.make("sha256sum.txt", "printf '\\357\\273\\277' && sha256sum disc.iso");
                      },
                      "sha256sum.txt: verified (SHA256 of the image, line 1)", ImageSha256, false},
        PublisherForm{
            "Utf16",
            [](const PublisherSet& s) { s.make("SHA256SUMS.txt", "sha256sum disc.iso | iconv -t UTF-16"); },
            "SHA256SUMS.txt: verified (SHA256 of the image, line 1)", ImageSha256, false},
        PublisherForm{
            "ADigestAlone",
            [](const PublisherSet& s) { s.make("disc.iso.sha256", "sha256sum disc.iso | cut -c1-64"); },
            "disc.iso.sha256: verified (SHA256 of the image, line 1)", ImageSha256, false},
        PublisherForm{
            "OneSpaceAsSha256sumCheckAcceptsIt",
            [](const PublisherSet& s) { s.make("checksums.txt", "sha256sum disc.iso | sed 's/  / /'"); },
            "checksums.txt: verified (SHA256 of the image, line 1)", ImageSha256, false},
        PublisherForm{
            "OpensslDgstUnderAnotherName",
            [](const PublisherSet& s) { s.make("release-hashes", "openssl dgst -sha256 disc.iso"); },
            "release-hashes: verified (SHA256 of the image, line 1)", ImageSha256, false},
        PublisherForm{"TotalCommanderCrc",
                      [](const PublisherSet& s) {
                          s.make("disc.crc",
                                 "printf 'filename=disc.iso\\r\\nsize=%s\\r\\ncrc32=%s\\r\\n' "
                                 "$(stat -c %s disc.iso) $(cksfv disc.iso | tail -n 1 | cut -d ' ' -f 2)");
                      },
                      "disc.crc: verified (CRC32 and size of the image, line 3)",
                      "the joined image's CRC32 is", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The three things a signature can say: good names the signer, a bad one fails the join before a byte is
// written, and a key the user does not have is said without failing.
TEST_F(PublisherSet, ASignatureIsGoodBadOrByAKeyNotInTheKeyring) {
    make("Fedora-CHECKSUM", "echo '# disc.iso: 455994 bytes' && sha256sum --tag disc.iso");
    clearSign("Fedora-CHECKSUM");
    // Kept so that the forgery below starts from a text with a genuine signature.
    const std::string signedText = readFile(dir / "Fedora-CHECKSUM");

    GnupgHome stranger(dir / "empty-keyring");
    {
        // The inner scope swaps in a keyring without the publisher's key. It must end before the
        // forged file is tried, since calling a signature bad takes the key.
        ScopedGnupgHome without(stranger.path());
        const auto unknown = join();
        ASSERT_EQ(unknown.exitCode, 0) << unknown.err;
        EXPECT_THAT(unknown.out,
                    HasSubstr("verified (SHA256 of the image, line 5); signed by a key not in your keyring"));
    }

    std::string forged = signedText;
    // The change is in the comment line and the digest stays right, so the signature alone can
    // fail this join.
    forged.replace(forged.find("455994"), 6, "455995");
    writeFile(dir / "Fedora-CHECKSUM", forged);
    // The join above left a disc.iso; with it gone, the check at the end shows that the refused
    // run wrote none.
    fs::remove(dir / "disc.iso");
    const auto bad = join();
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_THAT(bad.err, HasSubstr((dir / "Fedora-CHECKSUM").string() + ": signature BAD"));
    EXPECT_FALSE(fs::exists(dir / "disc.iso"));
}

// A file that verifies nothing here is said; given with --verify it fails the join.
TEST_F(PublisherSet, NothingIsIgnoredInSilence) {
    writeFile(dir / "music.md5", std::string(32, 'a') + "  track01.flac\n");
    // The digest is the image's own, but sed changes the name beside it: a matching digest under
    // another name is not counted as an entry for disc.iso.
    make("openSUSE-Tumbleweed-DVD-x86_64-Current.iso.sha256",
         "sha256sum disc.iso | sed 's/disc.iso/Snapshot.iso/'");
    const auto result = join();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr((dir / "music.md5").string() +
                                      ": no entry for disc.iso or its parts (it lists track01.flac)"));
    EXPECT_THAT(result.err,
                HasSubstr("Current.iso.sha256: no entry for disc.iso or its parts (it lists Snapshot.iso)"));

    // The first join left disc.iso, so -f is needed here; otherwise the refusal could be about the
    // existing file.
    const auto given = runJoin({"-f", "--verify", (dir / "music.md5").string(), (dir / "disc.gi").string()});
    EXPECT_EQ(given.exitCode, 1);
    EXPECT_THAT(given.err, HasSubstr((dir / "music.md5").string() +
                                     ": no entry for disc.iso or its parts: it verifies nothing"));
}

// More checksum files than are read: what is left unread is named.
TEST_F(PublisherSet, TheBoundOnChecksumFilesIsSaid) {
    // Makes 35 files, x10 to x44. With 32 read in name order, x10 to x41 are used up and x42, x43
    // and x44 remain. Starting at 10 keeps all numbers at two digits, so name order and number
    // order agree.
    for (int i = 10; i < 45; ++i)
        writeFile(dir / ("x" + std::to_string(i) + ".md5"), std::string(32, 'a') + "  other.iso\n");
    const auto result = join();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("only 32 checksum files are read beside a set"));
    EXPECT_THAT(result.err, HasSubstr("not read: x42.md5, x43.md5, x44.md5"));
}

// --check speaks of the image it checks, not of a join.
TEST_F(PublisherSet, CheckWordsItsResultsAboutTheImageChecked) {
    // Moves the reference image beside the checksum files, since --check reads a finished image
    // and no join is run here.
    fs::rename(dir / "stage/disc.iso", dir / "disc.iso");
    // Sixty-four hex digits make a well-formed SHA256 entry with the wrong value, so it counts as
    // a mismatch and not as an unreadable line.
    writeFile(dir / "SHA256SUMS", std::string(64, 'a') + "  disc.iso\n");
    writeFile(dir / "music.md5", std::string(32, 'a') + "  track01.flac\n");
    const auto result = runJoin({"--check", (dir / "disc.iso").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("disc.iso: the image's SHA256 is"));
    EXPECT_THAT(result.err, HasSubstr("music.md5: no entry for disc.iso (it lists track01.flac)"));
    // The messages share their wording with a join, which says "the joined image's" and "or its
    // parts"; neither fits a lone image.
    EXPECT_THAT(result.err, Not(HasSubstr("joined")));
}

// A split set is known by its stem whatever -o names: an entry for disc.iso verifies the renamed image, and a
// wrong one fails it.
TEST(SplitSetChecksums, TheStemsEntryCountsUnderAnyOutputName) {
    TempDir dir;
    const auto members = wholeDiskParts({100000, 100000, 50000}, 31);
    for (int i = 1; i <= 3; ++i)
        writeFile(dir / ("disc.iso.00" + std::to_string(i)), members[i - 1]);
    writeFile(dir / "stage.iso", members[0] + members[1] + members[2]);
    const auto sum = toolOutput({"sha256sum", (dir / "stage.iso").string()});
    ASSERT_TRUE(sum);
    // sha256sum printed the path of stage.iso, so just the 64 digits are kept and the stem's name
    // is put beside them.
    writeFile(dir / "SHA256SUMS", sum->substr(0, 64) + "  disc.iso\n");
    const auto renamed = runJoin({"-o", (dir / "renamed.iso").string(), (dir / "disc.iso.001").string()});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.err;
    EXPECT_THAT(renamed.out, HasSubstr("SHA256SUMS: verified (SHA256 of the image, line 1)"));

    writeFile(dir / "SHA256SUMS", std::string(64, 'b') + "  disc.iso\n");
    // Uses an output name that does not exist yet, so its absence afterwards shows that the failed
    // join left nothing.
    const auto wrong = runJoin({"-o", (dir / "other.iso").string(), (dir / "disc.iso.001").string()});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "other.iso"));
}

// Total Commander's record names the image its split set was made from, and its size is checked.
TEST(SplitSetChecksums, ATotalCommanderRecordNamesTheOutputAndChecksTheSize) {
    TempDir dir;
    const auto members = wholeDiskParts({100000, 60000}, 33);
    // The stem here is plain "disc", so the name disc.iso can come from the record alone.
    writeFile(dir / "disc.001", members[0]);
    writeFile(dir / "disc.002", members[1]);
    writeFile(dir / "whole", members[0] + members[1]);
    const auto crc =
        toolOutput({"sh", "-c", "cksfv '" + (dir / "whole").string() + "' | tail -n 1 | cut -d ' ' -f 2"});
    ASSERT_TRUE(crc);
    // The cut keeps the eight CRC digits and drops the newline that the tool printed. The size is
    // 100000 + 60000.
    const std::string record = "filename=disc.iso\r\nsize=160000\r\ncrc32=" + crc->substr(0, 8) + "\r\n";
    writeFile(dir / "disc.crc", record);
    const auto named = runJoin({(dir / "disc.001").string()});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_TRUE(readFile(dir / "disc.iso") == members[0] + members[1]);
    EXPECT_THAT(named.out, HasSubstr("disc.crc: verified (CRC32 and size of the image, line 3)"));

    // The CRC is still right and the size is one byte too large, so the size check has to fail the
    // join.
    writeFile(dir / "disc.crc", "filename=disc.iso\r\nsize=160001\r\ncrc32=" + crc->substr(0, 8) + "\r\n");
    const auto sized = runJoin({"-f", (dir / "disc.001").string()});
    EXPECT_EQ(sized.exitCode, 1);
    EXPECT_THAT(sized.err,
                HasSubstr("the joined image holds 160000 bytes, but disc.crc, line 3 gives 160001"));
}

} // namespace
