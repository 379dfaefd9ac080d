/*
 * Tests the checksum code from the bottom up: computing digests, reading lists of them, finding
 * such lists in a folder, reading the MD5 implanted in an ISO image, and planning what a join will
 * verify. Digests are held against known values and sha256sum, while lists and descriptors are
 * small texts and sectors built in memory. The larger groups are tables of rows run through one
 * test body, so a new form usually needs only a new row. The digest constants defined midway are
 * shared by the list, folder and plan tests that follow them.
 */
#include "core/verify/checksum_files.h"
#include "core/verify/checksum_list.h"
#include "core/verify/digest.h"
#include "core/verify/implanted_md5.h"
#include "core/verify/verification_plan.h"

#include "run_tool.h"
#include "temp_dir.h"

#include <algorithm>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace velkor;
using ::testing::HasSubstr;
using velkor::testing::randomBytes;
using velkor::testing::TempDir;
using velkor::testing::writeFile;

namespace {

struct DigestCase {
    DigestKind kind;
    // The expected digest of the three bytes "abc", in lowercase hex as hex() gives it.
    const char* abc;
};

class DigestOfAbc : public ::testing::TestWithParam<DigestCase> {};

// Feeding "a" and then "bc" must give the same digest as "abc" at once. Calling hex() between the
// two also shows that reading a digest does not end it: later updates still count.
TEST_P(DigestOfAbc, GivesThePublishedValueInPiecesAsWhole) {
    Digest whole(GetParam().kind);
    whole.update("abc", 3);
    EXPECT_EQ(whole.hex(), GetParam().abc);
    Digest pieces(GetParam().kind);
    pieces.update("a", 1);
    EXPECT_EQ(pieces.hex().size(), digestHexLength(GetParam().kind)) << "a look in the middle";
    pieces.update("bc", 2);
    EXPECT_EQ(pieces.hex(), GetParam().abc);
    // The name printed for a kind must be read back as that same kind, because lists written with
    // these names are parsed again.
    EXPECT_EQ(digestKindOfTag(digestName(GetParam().kind)), GetParam().kind);
}

// blake2b() returns an optional, since not every length is valid; the lengths used here are, so
// the rows dereference it directly.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DigestOfAbc,
    ::testing::Values(
        DigestCase{DigestKind::Crc32, "352441c2"},
        DigestCase{DigestKind::Md5, "900150983cd24fb0d6963f7d28e17f72"},
        DigestCase{DigestKind::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        DigestCase{DigestKind::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{DigestKind::Sha512, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        DigestCase{DigestKind::Sha224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        DigestCase{DigestKind::Sha384, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
                                       "8086072ba1e7cc2358baeca134c825a7"},
        // libcrypto for 512 bits, libb2 for the other lengths: b2sum's values, with and without -l.
        DigestCase{*DigestKind::blake2b(),
                   "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                   "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
        DigestCase{*DigestKind::blake2b(256),
                   "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
        DigestCase{*DigestKind::blake2b(8), "6b"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a test name, so the hyphens
        // are replaced.
        std::string name = digestName(info.param.kind);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Tags are matched without regard to case, and one whose algorithm is not supported gives nullopt
// and never a near match. Lengths are counted in hex characters: 64 of them are 32 bytes, which
// fits both SHA256 and BLAKE2b with 256 bits. 130 characters would be 520 bits, above the 512 that
// BLAKE2b allows, and 7 do not make whole bytes. Where two kinds fit, the SHA one comes first.
TEST(DigestKind, TagsAsTheToolsWriteThemAndLengthsThatFitSeveralAlgorithms) {
    EXPECT_EQ(digestKindOfTag("SHA2-256"), DigestKind::Sha256); // openssl dgst (3.0)
    EXPECT_EQ(digestKindOfTag("sha384"), DigestKind::Sha384);
    EXPECT_EQ(digestKindOfTag("BLAKE2B-512"), DigestKind::blake2b());
    EXPECT_EQ(digestKindOfTag("BLAKE2b-160"), DigestKind::blake2b(160));
    EXPECT_EQ(digestKindOfTag("BLAKE2b-12"), std::nullopt) << "not a whole number of bytes";
    EXPECT_EQ(digestKindOfTag("SHA3-256"), std::nullopt);
    EXPECT_EQ(digestKindOfTag("WHIRLPOOL"), std::nullopt);
    EXPECT_EQ(digestKindsOfLength(64),
              (std::vector<DigestKind>{DigestKind::Sha256, *DigestKind::blake2b(256)}));
    EXPECT_EQ(digestKindsOfLength(128),
              (std::vector<DigestKind>{DigestKind::Sha512, *DigestKind::blake2b(512)}));
    EXPECT_EQ(digestKindsOfLength(130), std::vector<DigestKind>{});
    EXPECT_EQ(digestKindsOfLength(7), std::vector<DigestKind>{});
}

// The 184337 bytes go in as three full pieces of 61440 and a last one of 17, so a tail shorter
// than a hash block is covered too.
TEST(Digest, AgreesWithCoreutilsOnAFileOfManyBlocks) {
    TempDir dir;
    const std::string bytes = randomBytes(3 * 61440 + 17, 9);
    writeFile(dir.file("f"), bytes);
    Digest digest(DigestKind::Sha256);
    // The min keeps the last update within the string.
    for (std::size_t at = 0; at < bytes.size(); at += 61440)
        digest.update(bytes.data() + at, std::min<std::size_t>(61440, bytes.size() - at));
    const auto tool = velkor::testing::toolOutput({"sha256sum", dir.file("f")});
    ASSERT_TRUE(tool);
    // sha256sum prints the 64 hex characters first and the file's name after them.
    EXPECT_EQ(tool->substr(0, 64), digest.hex());
}

// One list as it might be found on disk, with everything that reading it must yield.
struct ListCase {
    const char* name;
    // Part of the input and not just a label: the reader takes the algorithm from it, and for a
    // digest that stands alone also the name of the file it belongs to.
    const char* fileName;
    std::string text;
    // kind name, file name, hex; in order
    std::vector<std::tuple<DigestKind, std::string, std::string>> entries;
    // Matched as substrings, so a row may give only the line number where the wording does not
    // matter.
    std::vector<std::string> problems; // a substring of each, in order
};

class ChecksumListTable : public ::testing::TestWithParam<ListCase> {};

// A list with bad lines is still read: the good ones become entries and the others problems. Both
// counts are compared exactly, so a line dropped in silence or reported twice fails the row.
TEST_P(ChecksumListTable, ReadsTheEntriesAndNamesEveryOtherLine) {
    TempDir dir;
    writeFile(dir.file(GetParam().fileName), GetParam().text);
    std::string whyNot;
    const auto list = readChecksumList(dir.file(GetParam().fileName), whyNot);
    ASSERT_TRUE(list) << whyNot;
    // Stops the test before the loop indexes the expected entries with i.
    ASSERT_EQ(list->entries.size(), GetParam().entries.size());
    for (std::size_t i = 0; i < list->entries.size(); ++i) {
        EXPECT_EQ(list->entries[i].kind, std::get<0>(GetParam().entries[i])) << i;
        EXPECT_EQ(list->entries[i].name, std::get<1>(GetParam().entries[i])) << i;
        EXPECT_EQ(list->entries[i].hex, std::get<2>(GetParam().entries[i])) << i;
    }
    ASSERT_EQ(list->problems.size(), GetParam().problems.size()) << ::testing::PrintToString(list->problems);
    for (std::size_t i = 0; i < list->problems.size(); ++i)
        EXPECT_THAT(list->problems[i], HasSubstr(GetParam().problems[i]));
}

// These constants only need the right length and alphabet. Reading a list computes no digest, and
// the files that the rows name do not exist.
const std::string Sha256A = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string Sha256B = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string Md5A = "900150983cd24fb0d6963f7d28e17f72";
// Two SHA256 values joined to make 128 hex characters, a length that fits both SHA512 and BLAKE2b
// with 512 bits.
const std::string Long512 = Sha256A + Sha256B;
const DigestKind Blake512 = *DigestKind::blake2b();
const DigestKind Blake256 = *DigestKind::blake2b(256);

// ASCII text as UTF-16 little-endian with its mark, as Windows tools write it.
std::string utf16le(const std::string& text) {
    // The mark FF FE comes first, then each character as its byte followed by a zero, so "A"
    // becomes 41 00. This holds for ASCII only.
    std::string bytes = "\xff\xfe";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

const std::string ClearSigned = std::string("-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n") +
                                "# Fedora-Workstation\nSHA256 (disc.iso) = " + Sha256A + "\n- " + Sha256B +
                                "  dashed.iso\n-----BEGIN PGP SIGNATURE-----\n\niHUEARYIAB0WIQ=\n=abcd\n"
                                "-----END PGP SIGNATURE-----\n" +
                                Sha256B + "  added-later.iso\n";

// The list's name decides how a bare digest is read. Md5A is accepted as MD5 in
// checksums.txt.checksum, which names no algorithm, but in SHA256SUMS its 32 characters contradict
// the name and are reported. Hex comes out in lowercase, as DEADBEEF does, and "./" is dropped
// from names. The path a/../../b is refused because it climbs above the folder. Two different
// digests for one name discard both entries, while two equal ones leave a single entry.
INSTANTIATE_TEST_SUITE_P(
    Forms, ChecksumListTable,
    ::testing::Values(
        ListCase{"GnuTextAndBinary",
                 "SHA256SUMS",
                 Sha256A + "  disc.iso\n" + Sha256B + " *disc (11).gi\r\n\n",
                 {{DigestKind::Sha256, "disc.iso", Sha256A}, {DigestKind::Sha256, "disc (11).gi", Sha256B}},
                 {}},
        ListCase{"GnuKindFromTheDigestLength",
                 "checksums.txt.checksum",
                 Md5A + "  ./a.gi\n",
                 {{DigestKind::Md5, "a.gi", Md5A}},
                 {}},
        ListCase{"GnuEscapedName",
                 "disc.iso.sha256",
                 "\\" + Sha256A + "  new\\nline\\\\x\n",
                 {{DigestKind::Sha256, "new\nline\\x", Sha256A}},
                 {}},
        ListCase{"BsdTagged",
                 "Fedora-CHECKSUM",
                 "# a comment\nSHA256 (disc.iso) = " + Sha256A + "\nMD5 (disc.iso) = " + Md5A + "\n",
                 {{DigestKind::Sha256, "disc.iso", Sha256A}, {DigestKind::Md5, "disc.iso", Md5A}},
                 {}},
        ListCase{
            "BsdTaggedEscapedNameAsTheToolsWriteIt",
            "CHECKSUM",
            "\\SHA256 (new\\nline\\\\x) = " + Sha256A + "\n\\BLAKE2b-256 (a\\rb) = " + Sha256B + "\n",
            {{DigestKind::Sha256, "new\nline\\x", Sha256A}, {*DigestKind::blake2b(256), "a\rb", Sha256B}},
            {}},
        ListCase{"Sfv",
                 "disc.sfv",
                 "; made by hand\ndisc (11).gi 352441C2\ndisc (12).gi DEADBEEF\n",
                 {{DigestKind::Crc32, "disc (11).gi", "352441c2"},
                  {DigestKind::Crc32, "disc (12).gi", "deadbeef"}},
                 {}},
        ListCase{"OpensslDigestLines",
                 "hashes",
                 "SHA2-256(disc.iso)= " + Sha256A + "\nBLAKE2B-512(disc (1).iso)= " + Long512 +
                     "\nMD5(x)= " + Md5A + "\n",
                 {{DigestKind::Sha256, "disc.iso", Sha256A},
                  {Blake512, "disc (1).iso", Long512},
                  {DigestKind::Md5, "x", Md5A}},
                 {}},
        ListCase{"GnuOneSpaceTabAndIndent",
                 "SHA256SUMS",
                 Sha256A + " one.iso\n" + Sha256A + "\ttab.iso\n  " + Sha256B + "  indented.iso\n",
                 {{DigestKind::Sha256, "one.iso", Sha256A},
                  {DigestKind::Sha256, "tab.iso", Sha256A},
                  {DigestKind::Sha256, "indented.iso", Sha256B}},
                 {}},
        // b2sum writes 512 bits untagged, and other lengths tagged; its file's name says BLAKE2b, whatever
        // the length of the digest.
        ListCase{"B2sumsOfEveryLength",
                 "b2sums.txt",
                 Long512 + "  disc.iso\nBLAKE2b-256 (disc.iso) = " + Sha256A + "\n" + Sha256B +
                     "  other.iso\n",
                 {{Blake512, "disc.iso", Long512},
                  {Blake256, "disc.iso", Sha256A},
                  {Blake256, "other.iso", Sha256B}},
                 {}},
        ListCase{"GentooDigestsHeadEachBlock",
                 "install-amd64-minimal.iso.DIGESTS",
                 "# BLAKE2B HASH\n" + Long512 + "  disc.iso\n# SHA512 HASH\n" + Long512 +
                     "  disc.iso\n# WHIRLPOOL HASH\n" + Long512 + "  disc.iso\n",
                 {{Blake512, "disc.iso", Long512}, {DigestKind::Sha512, "disc.iso", Long512}},
                 {"line 6: a WHIRLPOOL digest, an algorithm not computed here"}},
        ListCase{"ClearSignedGivesItsSignedTextAlone",
                 "Fedora-CHECKSUM",
                 ClearSigned,
                 {{DigestKind::Sha256, "disc.iso", Sha256A}, {DigestKind::Sha256, "dashed.iso", Sha256B}},
                 {"line 12: outside the signed text, so not used"}},
        ListCase{"Utf8ByteOrderMark",
                 "disc.iso.md5",
                 "\xef\xbb\xbf" + Md5A + "  disc.iso\r\n",
                 {{DigestKind::Md5, "disc.iso", Md5A}},
                 {}},
        ListCase{"Utf16WithItsMark",
                 "SHA256SUMS",
                 utf16le(Sha256A + "  disc.iso\r\n"),
                 {{DigestKind::Sha256, "disc.iso", Sha256A}},
                 {}},
        ListCase{"ADigestAloneIsForTheFileItsListIsNamedFor",
                 "disc.iso.sha256",
                 Sha256A + "\n",
                 {{DigestKind::Sha256, "disc.iso", Sha256A}},
                 {}},
        ListCase{"ADigestAloneInAListNamedForNoFile",
                 "sha256.txt",
                 Sha256A + "\n",
                 {},
                 {"line 1: a digest without a file name, and the checksum file's name names none"}},
        ListCase{"TotalCommanderRecord",
                 "disc.crc",
                 "filename=disc.iso\r\nsize=3000\r\ncrc32=1A2B3C4D\r\n",
                 {{DigestKind::Crc32, "disc.iso", "1a2b3c4d"}},
                 {}},
        ListCase{"CksfvOutput",
                 "disc.sfv",
                 "; Generated by cksfv v1.3.15 on 2026-12-18 at 04:00.28\n;            3  03:56.24 "
                 "2026-12-18 disc.iso\ndisc.iso 9FBB3104\n",
                 {{DigestKind::Crc32, "disc.iso", "9fbb3104"}},
                 {}},
        ListCase{"AlgorithmsNotComputedHereAndLengthsThatDisagreeAreSaid",
                 "SHA256SUMS",
                 "SHA3-256 (disc.iso) = " + Sha256A + "\n" + Md5A + "  short.iso\n" + Sha256A + "  -\n",
                 {},
                 {"line 1: a SHA3-256 digest, an algorithm not computed here",
                  "line 2: a digest of 32 characters, but SHA256 has 64",
                  "line 3: a digest of the standard input, which names no file"}},
        ListCase{"MalformedLinesAreNamedAndSkipped",
                 "SHA256SUMS",
                 "hello world\n" + Md5A + "  short.iso\n" + Sha256A + "  good.iso\nzz" + Sha256A.substr(2) +
                     "  bad-hex.iso\n",
                 {{DigestKind::Sha256, "good.iso", Sha256A}},
                 {"line 1: not a checksum line", "line 2: a digest of 32", "line 4: not a checksum line"}},
        ListCase{"NamesOutsideTheFolderAreRefused",
                 "SHA256SUMS",
                 Sha256A + "  ../etc/passwd\n" + Sha256A + "  /etc/passwd\n" + Sha256A + "  a/../../b\n",
                 {},
                 {"line 1: the name ../etc/passwd points outside", "line 2:", "line 3:"}},
        ListCase{"DisagreeingDuplicatesAreBothDropped",
                 "SHA256SUMS",
                 Sha256A + "  disc.iso\n" + Sha256B + "  disc.iso\n" + Sha256A + "  same.iso\n" + Sha256A +
                     "  same.iso\n",
                 {{DigestKind::Sha256, "same.iso", Sha256A}},
                 {"line 2: a second SHA256 for disc.iso that disagrees with line 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A digest of 64 or 128 characters could be SHA or BLAKE2b. When neither the line nor the list's
// name decides, the entry takes the SHA kind and keeps the other under alternatives, so that a
// caller can try both. The same line in SHA512SUMS leaves no doubt and no alternatives.
TEST(ChecksumList, ADigestWhoseAlgorithmNothingNamesMayBeEveryAlgorithmOfItsLength) {
    TempDir dir;
    const std::string lines = Sha256A + "  a.iso\n" + Long512 + "  b.iso\n";
    writeFile(dir.file("checksums.txt"), lines);
    writeFile(dir.file("SHA512SUMS"), Long512 + "  b.iso\n");
    std::string whyNot;
    const auto plain = readChecksumList(dir.file("checksums.txt"), whyNot);
    ASSERT_TRUE(plain) << whyNot;
    ASSERT_EQ(plain->entries.size(), 2u);
    EXPECT_EQ(plain->entries[0].kind, DigestKind::Sha256);
    EXPECT_EQ(plain->entries[0].alternatives, std::vector<DigestKind>{Blake256});
    EXPECT_EQ(plain->entries[1].kind, DigestKind::Sha512);
    EXPECT_EQ(plain->entries[1].alternatives, std::vector<DigestKind>{Blake512});
    const auto named = readChecksumList(dir.file("SHA512SUMS"), whyNot);
    ASSERT_TRUE(named) << whyNot;
    ASSERT_EQ(named->entries.size(), 1u);
    EXPECT_TRUE(named->entries[0].alternatives.empty()) << "the file's name says SHA512";
}

// Three reasons for refusing a whole list, each with its own text in whyNot, in contrast to bad
// lines, which only add problems.
TEST(ChecksumList, BinaryHugeAndMissingFilesAreNotRead) {
    TempDir dir;
    // The explicit length of 7 keeps the NUL inside the string; that byte is what marks the file
    // as not being text.
    writeFile(dir.file("SHA256SUMS"), std::string("abc\0def", 7));
    // One byte above the limit, the smallest size that must be refused.
    writeFile(dir.file("big.md5"), std::string(ChecksumFileLimit + 1, 'a'));
    std::string whyNot;
    EXPECT_FALSE(readChecksumList(dir.file("SHA256SUMS"), whyNot));
    EXPECT_EQ(whyNot, "not a text file");
    EXPECT_FALSE(readChecksumList(dir.file("big.md5"), whyNot));
    EXPECT_EQ(whyNot, "too large for a checksum file");
    EXPECT_FALSE(readChecksumList(dir.file("gone.sfv"), whyNot));
    EXPECT_EQ(whyNot, "No such file or directory");
}

// Files whose names suggest checksums go to named; other small text files are opened, and go to
// byContent if they hold a checksum line. Signatures, hidden files, binary data and the set's own
// files belong to neither, even where their text would qualify.
TEST(ChecksumFiles, BesideTheSetAreFoundByTheirNamesThenByWhatTheyHold) {
    TempDir dir;
    // These files are empty, which shows that the name alone is enough and nothing in them is
    // looked at.
    for (const char* name :
         {"SHA256SUMS", "disc.iso.md5", "disc.sfv", "b2sums.txt", "disc.DIGESTS", "disc.crc"})
        writeFile(dir.file(name), "");
    const std::string line = Sha256A + "  disc.iso\n";
    writeFile(dir.file("sha256.txt"), line);
    writeFile(dir.file("release.txt"), line);
    // The comment on the first line must not stop the search before the digest on the second.
    writeFile(dir.file("hashes.log"), "# made by hand\n" + line);
    writeFile(dir.file("notes.txt"), "Burn at 4x.\n");
    writeFile(dir.file("SHA256SUMS.gpg"), line); // a signature, whatever it holds
    writeFile(dir.file(".hidden"), line);
    writeFile(dir.file("disc.gi"), line); // the set's own main file
    writeFile(dir.file("disc (11).gi"), std::string("\0\1binary", 8));
    // disc.gi is passed as a file of the set. It holds a valid checksum line, so only this
    // argument keeps it out of byContent.
    const auto found = checksumFilesIn(dir.path().string(), {dir.file("disc.gi")});
    // The order is by byte value, with capitals before small letters: SHA256SUMS comes before
    // b2sums.txt, and disc.DIGESTS before disc.crc.
    EXPECT_EQ(found.named, (std::vector<std::string>{dir.file("SHA256SUMS"), dir.file("b2sums.txt"),
                                                     dir.file("disc.DIGESTS"), dir.file("disc.crc"),
                                                     dir.file("disc.iso.md5"), dir.file("disc.sfv"),
                                                     dir.file("sha256.txt")}));
    EXPECT_EQ(found.byContent, (std::vector<std::string>{dir.file("hashes.log"), dir.file("release.txt")}));
    EXPECT_TRUE(found.unread.empty());
}

// Forty lists are found by name and 32 are read, disc10 to disc41. The eight left over and the
// text file, which is not reached at all, make the nine unread. The message spells out five of
// them and counts the other four, so nothing is skipped without a word.
TEST(ChecksumFiles, WhatTheBoundsLeaveUnreadIsNamed) {
    TempDir dir;
    // Starting at 10 keeps every number at two digits, so that sorting by name gives the numeric
    // order.
    for (int i = 10; i < 50; ++i)
        writeFile(dir.file("disc" + std::to_string(i) + ".md5"), Md5A + "  disc.iso\n");
    writeFile(dir.file("zz-by-content.txt"), Md5A + "  disc.iso\n");
    const auto found = checksumFilesIn(dir.path().string());
    EXPECT_EQ(found.named.size(), ChecksumFilesRead);
    EXPECT_EQ(found.named.back(), dir.file("disc41.md5"));
    // The lists found by name have used up the limit, so this file's digest is not considered
    // although it is valid.
    EXPECT_TRUE(found.byContent.empty());
    ASSERT_EQ(found.unread.size(), 9u);
    EXPECT_EQ(unreadChecksumFilesText(found.unread),
              "only 32 checksum files are read beside a set, and 256 other small files looked into for "
              "checksums; not read: disc42.md5, disc43.md5, disc44.md5, disc45.md5, disc46.md5 and 4 more");
}

// Having no sum is a normal state, kept apart from having one that cannot be read, which the cases
// below cover.
TEST(ImplantedMd5, AnImageWithoutOneHasNone) {
    // A minimal primary volume descriptor: type 1 and the identifier CD001, all else zero. It
    // stands at byte 32768, sector 16, where ISO 9660 puts the first descriptor.
    unsigned char sector[2048] = {};
    sector[0] = 1;
    std::memcpy(sector + 1, "CD001", 5);
    EXPECT_FALSE(implantedMd5In(sector, 16 * 2048));
}

// An area that has the label but no value checkisomd5 can use: the image carries a sum that cannot be
// checked, not none.
struct UnusableArea {
    const char* name;
    // The text at the start of the application-use area; the test fills the rest with spaces.
    std::string area;
    // The size that the volume claims, against which SKIPSECTORS is measured.
    std::uint32_t volumeSectors;
    // The whole explanation, compared exactly because users see it in error messages.
    std::string reason;
};

void PrintTo(const UnusableArea& area, std::ostream* out) {
    *out << area.name;
}

class ImplantedMd5Unusable : public ::testing::TestWithParam<UnusableArea> {};

// implantedMd5In must return a value with unreadable set, and not nullopt, or an image with a
// broken sum would pass as one that carries none.
TEST_P(ImplantedMd5Unusable, IsReadAsASumThatCannotBeCheckedAndSaysWhy) {
    unsigned char sector[2048] = {};
    sector[0] = 1;
    std::memcpy(sector + 1, "CD001", 5);
    // ISO 9660 stores the volume size in both byte orders, and bytes 84 to 87 hold the big-endian
    // copy. 1000 becomes 00 00 03 E8.
    for (int i = 0; i < 4; ++i)
        sector[84 + i] = static_cast<unsigned char>(GetParam().volumeSectors >> (24 - 8 * i));
    std::string area = GetParam().area;
    // Brings the text to the exact size of the area, which the copy below relies on to stay within
    // its field.
    area.resize(ApplicationUseSize, ' ');
    std::memcpy(sector + ApplicationUseOffset, area.data(), area.size());
    const auto implanted = implantedMd5In(sector, 16 * 2048);
    ASSERT_TRUE(implanted);
    EXPECT_EQ(implanted->unreadable, GetParam().reason);
    // Feeding data to a check made from an unreadable sum must be harmless and must never end in a
    // match.
    ImplantedMd5Check check(*implanted);
    check.feed(sector, sizeof sector);
    EXPECT_FALSE(check.matches());
}

// 32 valid hex digits, so that in the rows using it whole, something other than the digest is at
// fault.
const std::string Hex = "0123456789abcdef0123456789abcdef";

// The label and the digest take 13 + 32 = 45 characters, so padding of ApplicationUseSize - 45
// puts the last digit on the area's final byte, one too far. Skipping 40 sectors of 50 leaves only
// the first 10, which end before the descriptor in sector 16. A digest that is not hexadecimal is
// quoted at its 32 characters, with a tab shown as \x09.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImplantedMd5Unusable,
    ::testing::Values(
        UnusableArea{"DigestNotHexadecimal",
                     "ISO MD5SUM = not-hex-at-all-but-thirty-two-chars;SKIPSECTORS = 15;", 1000,
                     "its digest \"not-hex-at-all-but-thirty-two-ch\" is not hexadecimal"},
        UnusableArea{"DigestWithAControlByte", "ISO MD5SUM = " + Hex.substr(0, 31) + "\t;SKIPSECTORS = 15;",
                     1000, "its digest \"" + Hex.substr(0, 31) + "\\x09\" is not hexadecimal"},
        // checkisomd5 ends the area with a NUL of its own: the digest must end before the last byte.
        UnusableArea{"DigestCutOffByTheEnd",
                     std::string(ApplicationUseSize - 45, ' ') + "ISO MD5SUM = " + Hex, 1000,
                     "its digest runs past the end of the application-use area"},
        UnusableArea{"LabelInsideTheFragmentSums",
                     "FRAGMENT SUMS = ISO MD5SUM = " + Hex + ";SKIPSECTORS = 15;", 1000,
                     "its \"ISO MD5SUM = \" stands where checkisomd5 does not read it, inside another field"},
        UnusableArea{
            "SkipSectorsOverTheWholeVolume", "ISO MD5SUM = " + Hex + ";SKIPSECTORS = 40;", 50,
            "its SKIPSECTORS value 40 leaves nothing to check past the descriptor that holds it, in a "
            "volume of 50 sectors"},
        UnusableArea{"FragmentCountBelowZero",
                     "ISO MD5SUM = " + Hex + ";SKIPSECTORS = 15;FRAGMENT COUNT = -1;", 1000,
                     "its FRAGMENT COUNT \"-1\" cannot cut the image into fragments"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Planning only matches names and never reads a part's data, so short texts and made-up digests
// are enough. Each entry ends as a line to verify, as a notice or a refusal, or is passed over
// because it concerns another file.
TEST(VerificationPlan, MatchesEntriesWithThePartsAndTheImageAndSaysWhatItSkipped) {
    TempDir dir;
    std::vector<std::string> parts;
    for (int i = 1; i <= 3; ++i) {
        parts.push_back(dir.file("disc (1" + std::to_string(i) + ").gi"));
        writeFile(parts.back(), "part " + std::to_string(i));
    }
    const std::string sha = std::string(64, 'a');
    writeFile(dir.file("SHA256SUMS"), sha + "  ./disc (12).gi\n" + sha + "  disc.iso\n" + sha +
                                          "  other.iso\nnonsense\n" + sha + " *disc (13).gi\n");
    writeFile(dir.file("disc.sfv"), "disc (11).gi 0badf00d\n");
    writeFile(dir.file("music.md5"), Md5A + "  track01.flac\n");
    writeFile(dir.file("hashes.log"), Md5A + "  track02.flac\n"); // found by content, for other files
    VerificationRequest request = joinVerificationRequest(parts, dir.file("out.iso"), dir.file("disc.gi"));
    // disc.sfv is both given and found in the folder, yet it must be planned once. gone.md5 does
    // not exist, and because it was asked for by name it leads to a refusal.
    request.given = {dir.file("disc.sfv"), dir.file("gone.md5")};
    const auto planned = planVerification(request);
    EXPECT_EQ(planned.lines, (std::vector<std::string>{"SHA256 of disc (12).gi, from SHA256SUMS, line 1",
                                                       "SHA256 of the image, from SHA256SUMS, line 2",
                                                       "SHA256 of disc (13).gi, from SHA256SUMS, line 5",
                                                       "CRC32 of disc (11).gi, from disc.sfv, line 1"}));
    ASSERT_EQ(planned.plan.digests.size(), 4u);
    // input is the index of the part from 0, so 1 means disc (12).gi; nullopt stands for the
    // joined image.
    EXPECT_EQ(planned.plan.digests[0].input, 1u);
    EXPECT_EQ(planned.plan.digests[1].input, std::nullopt);
    EXPECT_EQ(planned.plan.digests[3].kind, DigestKind::Crc32);
    // Only the malformed line is a notice. The entry for other.iso causes none, and the missing
    // list is reported through the refusal.
    EXPECT_EQ(planned.notices,
              std::vector<std::string>{dir.file("SHA256SUMS") + ": line 4: not a checksum line"});
    // The account for each list: what it contributes, or why it contributes nothing. hashes.log is
    // absent because it was found by its content and concerns other files, whereas music.md5 is
    // listed because its name makes it a checksum file.
    EXPECT_EQ(
        checksumFileLines(planned),
        (std::vector<std::string>{
            dir.file("SHA256SUMS") + ": to verify: SHA256 of disc (12).gi, line 1; SHA256 of the image, "
                                     "line 2; SHA256 of disc (13).gi, line 5",
            dir.file("disc.sfv") + ": to verify: CRC32 of disc (11).gi, line 1",
            dir.file("music.md5") + ": no entry for out.iso or its parts (it lists track01.flac)",
            dir.file("gone.md5") + ": unreadable: No such file or directory"}));
    // The refusal stands beside a complete plan and does not replace it, so a caller has to look
    // at it before using the digests.
    ASSERT_TRUE(planned.refusal);
    EXPECT_EQ(planned.refusal->message(), dir.file("gone.md5") + ": No such file or directory");
}

} // namespace
