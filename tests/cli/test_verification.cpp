// velkor-join verifies what the set's checksum files and the image's implanted MD5 say, as it joins.
#include "cli_test_support.h"

#include "core/verify/digest.h"
#include "digest_hex.h"
#include "run_tool.h"
#include "whole_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace velkor::testing;
using ::testing::HasSubstr;
using ::testing::Not;
using velkor::DigestKind;

// A Global Image set of three parts beside its main file.
class VerifiedSet : public ::testing::Test {
protected:
    // Each test starts from its own folder holding the three part files and nothing else. The set
    // is still named by disc.gi in the tests, though no such file is written here, and image keeps
    // in memory the bytes that a correct join must produce.
    void SetUp() override {
        parts = wholeDiskParts({150999, 151998, 152997}, 71);
        // Part numbers run from 1 and the vector from 0, so part(3) holds parts[2].
        for (int i = 1; i <= 3; ++i)
            writeFile(part(i), parts[i - 1]);
        image = parts[0] + parts[1] + parts[2];
    }
    // The first digit is fixed and the second is the part number, so part(2) is "disc (12).gi".
    fs::path part(int number) const { return dir / ("disc (1" + std::to_string(number) + ").gi"); }

    TempDir dir;
    // A copy of what is on disk. A test that changes an element must write the file again and
    // rebuild image, or the two no longer agree.
    std::vector<std::string> parts;
    std::string image;
};

// The checksum list names disc.iso, the name that a join of disc.gi gives its output when no -o is
// passed. The dry run must announce the check, and the real run must then perform it and report
// the same file and line.
TEST_F(VerifiedSet, AChecksumOfTheImageBesideTheSetIsVerifiedAndTold) {
    writeFile(dir / "SHA256SUMS", hexOf(DigestKind::Sha256, image) + "  disc.iso\n");
    const auto dry = runJoin({"-n", (dir / "disc.gi").string()});
    EXPECT_THAT(dry.out, HasSubstr("verify: SHA256 of the image, from SHA256SUMS, line 1"));

    // --sha256 asks for the digest to be printed as well; the verification itself comes from the
    // list beside the set and needs no option.
    const auto result = runJoin({"--sha256", (dir / "disc.gi").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary images, as
    // EXPECT_EQ would.
    EXPECT_TRUE(readFile(dir / "disc.iso") == image);
    EXPECT_THAT(result.out, HasSubstr((dir / "disc.iso").string() +
                                      ": verified: SHA256 of the image (SHA256SUMS, line 1)"));
    // As sha256sum writes it, so that sha256sum -c reads it back.
    EXPECT_THAT(result.out,
                HasSubstr(hexOf(DigestKind::Sha256, image) + "  " + (dir / "disc.iso").string() + "\n"));
    // The list gives a bare name, so sha256sum has to run inside the folder. Its exit code of 0
    // confirms the written file independently of what velkor-join reported.
    EXPECT_EQ(runTool({"sh", "-c", "cd '" + dir.path().string() + "' && sha256sum -c --quiet SHA256SUMS"}),
              0);
}

// The digest belongs in the output only when an option asks for it. Without one, the run says that
// it verified the image and keeps the hex out, and with -q a successful run prints nothing at all.
TEST_F(VerifiedSet, AChecksumBesideTheSetIsVerifiedWithoutPrintingItsDigest) {
    const std::string hex = hexOf(DigestKind::Sha256, image);
    writeFile(dir / "SHA256SUMS", hex + "  disc.iso\n");
    const auto result = runJoin({(dir / "disc.gi").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("verified: SHA256 of the image (SHA256SUMS, line 1)"));
    EXPECT_THAT(result.out, Not(HasSubstr(hex)));
    // The first run left disc.iso in place, so the second one passes -f.
    const auto quiet = runJoin({"-q", "-f", (dir / "disc.gi").string()});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
}

// Digest options given together, and the command that writes each line they print, in order.
struct PrintedDigests {
    // Becomes the test's name, so it must be unique among the rows and hold only letters, digits
    // and underscores.
    const char* name;
    std::vector<std::string> options;
    // One command for each expected line. Element 0 is the program, which is run again alone with
    // -c; the flags after it serve only to write the line.
    std::vector<std::vector<std::string>> tools; // each reads its line back with -c
    std::string output = "disc.iso";
};

// GoogleTest uses this to show a failing row by its name; without it the struct would be printed
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const PrintedDigests& row) {
    return out << row.name;
}

// VerifiedSet already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class DigestLines : public VerifiedSet, public ::testing::WithParamInterface<PrintedDigests> {};

// A command run in the set's folder, where the relative name a line gives resolves.
std::vector<std::string> inFolder(const fs::path& folder, std::vector<std::string> command) {
    // The folder travels as $0 and the command as "$@", so the shell never parses them and a name
    // with a backslash or a newline arrives intact. For example, {sha256sum, -c, line0} becomes sh
    // -c script folder sha256sum -c line0. The exec makes the exit code that of the tool, and &&
    // keeps the tool from running in the wrong folder if cd fails.
    command.insert(command.begin(), {"sh", "-c", "cd \"$0\" && exec \"$@\"", folder.string()});
    return command;
}

// Each printed line is held against the real tool in three ways: the tool writes the same bytes
// for the same file, it accepts the line with -c, and it rejects the line once the file has
// changed.
TEST_P(DigestLines, AreTheToolsOwnLinesAndTheToolsCheckFailsOnAFlippedByte) {
    const PrintedDigests& row = GetParam();
    std::vector<std::string> args = row.options;
    // With -q the digest lines are all that remains on standard output. The output name is
    // relative and the run takes place in the set's folder, so the line carries the same name that
    // the tool is given below.
    args.insert(args.end(), {"-q", "-o", row.output, "disc.gi"});
    const auto result = runJoin(args, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(readFile(dir / row.output) == image);
    std::vector<std::string> lines;
    std::istringstream out(result.out);
    // Splitting at newlines works even for the row whose file name contains one, because the name
    // is printed escaped. A raw newline would add a line and fail the count below.
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    // The loops index both vectors with the same i, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(lines.size(), row.tools.size()) << result.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> writes = row.tools[i];
        writes.push_back(row.output);
        // getline removed the newline, so it is put back before comparing with the tool's complete
        // output.
        EXPECT_EQ(toolOutput(inFolder(dir.path(), writes)), lines[i] + "\n") << i;
        writeFile(dir / ("line" + std::to_string(i)), lines[i] + "\n");
        // Only the program's name is reused, since b2sum refuses --tag together with -c and takes
        // the length from the line itself.
        EXPECT_EQ(runTool(inFolder(dir.path(), {row.tools[i][0], "-c", "line" + std::to_string(i)})), 0)
            << lines[i];
    }
    // The lines speak of the output: one changed byte, and each tool says so.
    std::string flipped = image;
    // XOR with 1 changes the byte whatever its value, and the file keeps its size, so only the
    // digest can reveal the damage.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
    writeFile(dir / row.output, flipped);
    // The line files saved above are checked again, now against the altered output. Exit code 1 is
    // how the tools report a mismatch.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(runTool(inFolder(dir.path(), {row.tools[i][0], "-c", "line" + std::to_string(i)})), 1)
            << lines[i];
}

const std::vector<std::string> B2sum256 = {"b2sum", "--tag", "-l", "256"};

// The row with several options gives ten of them and expects eight lines: the repeated --md5
// counts once, and --blake2 and --blake2=512 ask for the same digest. The lines keep a fixed
// order, whatever the order of the options.
INSTANTIATE_TEST_SUITE_P(
    Options, DigestLines,
    ::testing::Values(PrintedDigests{"Md5", {"--md5"}, {{"md5sum"}}},
                      PrintedDigests{"Sha1", {"--sha1"}, {{"sha1sum"}}},
                      PrintedDigests{"Sha224", {"--sha224"}, {{"sha224sum"}}},
                      PrintedDigests{"Sha256", {"--sha256"}, {{"sha256sum"}}},
                      PrintedDigests{"Sha384", {"--sha384"}, {{"sha384sum"}}},
                      PrintedDigests{"Sha512", {"--sha512"}, {{"sha512sum"}}},
                      PrintedDigests{"Blake2bOf512BitsUntagged", {"--blake2"}, {{"b2sum"}}},
                      // b2sum -c reads the length from the tag, and no reader takes it for a SHA256.
                      PrintedDigests{"Blake2bOf256BitsTagged", {"--blake2=256"}, {B2sum256}},
                      PrintedDigests{"Blake2bOf8BitsTagged", {"--blake2=8"}, {{"b2sum", "--tag", "-l", "8"}}},
                      PrintedDigests{"SeveralOneLineEachInTheOrderOfTheHelp",
                                     {"--blake2", "--sha512", "--blake2=256", "--md5", "--sha1", "--sha256",
                                      "--sha224", "--sha384", "--blake2=512", "--md5"},
                                     {{"md5sum"},
                                      {"sha1sum"},
                                      {"sha224sum"},
                                      {"sha256sum"},
                                      {"sha384sum"},
                                      {"sha512sum"},
                                      B2sum256,
                                      {"b2sum"}}},
                      // The tools escape a backslash, a newline and a carriage return, and mark the line.
                      PrintedDigests{"NameEscapedAsTheToolsEscapeIt",
                                     {"--sha256", "--blake2=256"},
                                     {{"sha256sum"}, B2sum256},
                                     "back\\slash\nnew line\rreturn.iso"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifiedSet, PartsJoinedOutOfOrderFailNamingTheChecksumAndLeaveNoOutput) {
    // The second part ends as the image does, so that out of order too the bytes read as a whole image:
    // only the checksum tells the order.
    parts[1].replace(parts[1].size() - 512, 512, wholeDiskFooter(image.size() - 512));
    // The join reads the parts from disk, so the new ending has to be written there, and image
    // rebuilt, before the digest is taken.
    writeFile(part(2), parts[1]);
    image = parts[0] + parts[1] + parts[2];
    // The list names out.iso to match the -o given below. The digest is that of the right order,
    // 1, 2, 3, while --files gives 1, 3, 2.
    writeFile(dir / "SHA256SUMS", hexOf(DigestKind::Sha256, image) + "  out.iso\n");
    const auto result = runJoin(
        {"--files", part(1).string(), part(3).string(), part(2).string(), "-o", (dir / "out.iso").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr((dir / "out.iso").string() + ": the joined image's SHA256 is"));
    EXPECT_THAT(result.err, HasSubstr("but SHA256SUMS, line 1 gives"));
    EXPECT_FALSE(fs::exists(dir / "out.iso"));
    // Nothing may remain under the temporary name either.
    EXPECT_FALSE(fs::exists(dir / "out.iso.velkor-part"));
}

// The list is made from the intact parts and one part is then damaged on disk, so the error must
// point to that part and not merely to the joined image.
TEST_F(VerifiedSet, AnSfvCatchesOneFlippedByteAndNamesThePart) {
    std::string sfv = "; parts of disc\n";
    for (int i = 1; i <= 3; ++i)
        sfv += part(i).filename().string() + " " + hexOf(DigestKind::Crc32, parts[i - 1]) + "\n";
    writeFile(dir / "disc.sfv", sfv);
    std::string damaged = parts[2];
    // One bit of one byte changes, in a copy: parts[2] keeps the original bytes.
    damaged[777] = static_cast<char>(damaged[777] ^ 0x20);
    writeFile(part(3), damaged);
    const auto result = runJoin({(dir / "disc.gi").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(part(3).string() + ": its CRC32 is"));
    EXPECT_THAT(result.err, HasSubstr("disc.sfv, line 4"));
    EXPECT_FALSE(fs::exists(dir / "disc.iso"));
}

// The two cases differ in severity. A bad line in a list found beside the set is reported while
// the good line after it is still used, but a list named with --verify that cannot be opened ends
// the run with an error.
TEST_F(VerifiedSet, ABrokenChecksumFileIsSaidAndAGivenOneThatCannotBeReadIsRefused) {
    writeFile(dir / "SHA256SUMS", "garbage line\n" + hexOf(DigestKind::Sha256, image) + "  disc.iso\n");
    const auto result = runJoin({(dir / "disc.gi").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr((dir / "SHA256SUMS").string() + ": line 1: not a checksum line"));
    EXPECT_THAT(result.out, HasSubstr("verified: SHA256 of the image"));

    // disc.iso exists from the first run, so -f is passed to leave the missing list as the reason
    // for the refusal.
    const auto refused =
        runJoin({"-f", "--verify", (dir / "missing.sha256").string(), (dir / "disc.gi").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr((dir / "missing.sha256").string() + ": No such file or directory"));
}

// An image as distributions ship it, its MD5 implanted by implantisomd5, checked as checkisomd5 checks it.
TEST(ImplantedMd5Check, AWholeImageIsVerifiedAndAFlippedByteFails) {
    TempDir dir;
    fs::create_directory(dir / "content");
    writeFile(dir / "content/data.bin", randomBytes(500000, 5));
    // implantisomd5 runs only if xorriso succeeded, since it writes into the image that xorriso
    // made.
    if (runTool({"xorriso", "-as", "mkisofs", "-quiet", "-o", (dir / "image.iso").string(),
                 (dir / "content").string()}) != 0 ||
        runTool({"implantisomd5", (dir / "image.iso").string()}) != 0)
        GTEST_SKIP() << "xorriso or implantisomd5 (isomd5sum) is not installed";
    const auto whole = runJoin({"--check", (dir / "image.iso").string()});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_THAT(whole.out, HasSubstr("verified: the MD5 implanted in the image"));

    std::string bytes = readFile(dir / "image.iso");
    // With 500000 bytes of content, the middle lies well past the descriptor at byte 32768 that
    // holds the sum. The sum stays readable and only the data it covers differs.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    writeFile(dir / "image.iso", bytes);
    const auto flipped = runJoin({"--check", (dir / "image.iso").string()});
    EXPECT_EQ(flipped.exitCode, 1);
    EXPECT_THAT(flipped.err, HasSubstr("does not match the MD5 implanted in it"));
}

// checkisomd5 fails an image whose implanted digest is not hexadecimal; so does the check, saying why.
TEST(ImplantedMd5Check, ADigestThatIsNotHexadecimalFailsNamingIt) {
    TempDir dir;
    fs::create_directory(dir / "content");
    writeFile(dir / "content/data.bin", randomBytes(500000, 5));
    const fs::path iso = dir / "image.iso";
    if (runTool({"xorriso", "-as", "mkisofs", "-quiet", "-o", iso.string(), (dir / "content").string()}) !=
            0 ||
        runTool({"implantisomd5", iso.string()}) != 0)
        GTEST_SKIP() << "xorriso or implantisomd5 (isomd5sum) is not installed";
    std::string bytes = readFile(iso);
    // The digest follows its label in the primary volume descriptor's application-use area.
    const std::size_t digest = bytes.find("ISO MD5SUM = ", 16 * 2048) + 13;
    // Sector 16 covers bytes 32768 to 34815, so a label found first in a later sector would not be
    // the descriptor's and stops the test.
    ASSERT_LT(digest, std::size_t{17 * 2048});
    // Four characters replace four, so the digest keeps its length and nothing after it moves.
    bytes.replace(digest, 4, "nope");
    writeFile(iso, bytes);
    const auto result = runJoin({"--check", iso.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(iso.string() +
                                      ": the MD5 implanted in the image cannot be read: its digest \"nope"));
    // The 28 digits left after "nope" vary with the image, so the message is checked on both sides
    // of them.
    EXPECT_THAT(result.err, HasSubstr("\" is not hexadecimal"));

    // A join of it in two parts says so beforehand, and is refused before a byte is copied, naming the part
    // that holds the sum.
    writeFile(dir / "a.part", bytes.substr(0, bytes.size() / 2));
    // The cut is at the middle, far beyond sector 16, so a.part holds the descriptor and is the
    // file to be named.
    writeFile(dir / "b.part", bytes.substr(bytes.size() / 2));
    const std::vector<std::string> files{"--files", (dir / "a.part").string(), (dir / "b.part").string()};
    const fs::path out = dir / "out.iso";
    // The dry run only announces the unreadable sum; the same command without -n must fail because
    // of it.
    const auto dry = runJoin({"-n", files[0], files[1], files[2], "-o", out.string()});
    EXPECT_THAT(dry.out,
                HasSubstr("verify: MD5 of the image, implanted in it, which cannot be read: its digest"));
    const auto joined = runJoin({files[0], files[1], files[2], "-o", out.string()});
    EXPECT_EQ(joined.exitCode, 1);
    EXPECT_THAT(joined.err, HasSubstr((dir / "a.part").string() +
                                      ": the MD5 implanted in the image cannot be read: its digest"));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir / "out.iso.velkor-part"));
}

} // namespace
