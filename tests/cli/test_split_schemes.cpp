// Real images split by coreutils' split as each common scheme names its members, joined by velkor-join from
// any member, byte for byte; gaps, clashes of schemes, a thousand members, a checksum beside the set, and
// several sets in one call.
#include "cli_test_support.h"
#include "digest_hex.h"
#include "made_images.h"
#include "run_tool.h"

#include <cctype>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace velkor::testing;
using ::testing::HasSubstr;

struct SchemeRow {
    const char* label;
    std::vector<std::string> splitOptions; // after split -b SIZE
    const char* prefix;
    bool unpad = false; // part numbers renamed without their leading zeros, as some tools write them
    const char* output; // the default output, or nothing when the names give none
};

void PrintTo(const SchemeRow& row, std::ostream* out) {
    *out << row.label;
}

// "disc.part07.iso" as "disc.part7.iso".
std::string withoutLeadingZeros(const std::string& name) {
    const std::size_t part = name.rfind("part");
    std::size_t digits = part == std::string::npos ? name.size() : part + 4;
    std::size_t zeros = digits;
    while (zeros + 1 < name.size() && name[zeros] == '0' &&
           std::isdigit(static_cast<unsigned char>(name[zeros + 1])))
        ++zeros;
    return name.substr(0, digits) + name.substr(zeros);
}

// Members of about 128 KiB: a dozen or so, so that by name "10" comes before "2" where numbers are unpadded.
std::vector<fs::path> splitImage(const fs::path& image, const fs::path& folder, const SchemeRow& row) {
    std::vector<std::string> args{"split", "-b", "131072"};
    args.insert(args.end(), row.splitOptions.begin(), row.splitOptions.end());
    args.push_back(image.string());
    args.push_back((folder / row.prefix).string());
    EXPECT_EQ(runTool(args), 0);
    std::vector<fs::path> members;
    for (const auto& entry : fs::directory_iterator(folder)) {
        fs::path path = entry.path();
        if (row.unpad) {
            const fs::path renamed = folder / withoutLeadingZeros(path.filename().string());
            fs::rename(path, renamed);
            path = renamed;
        }
        members.push_back(path);
    }
    return members;
}

// A real ISO 9660 image beside an empty folder to split it into.
class MadeImage : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        const auto made = makeImage(Layout::XorrisoPlain, source.path(), why);
        if (!made)
            GTEST_SKIP() << why;
        imagePath = *made;
        image = readFile(*made);
    }

    TempDir source;
    TempDir dir;
    fs::path imagePath;
    std::string image;
};

class SplitScheme : public MadeImage, public ::testing::WithParamInterface<SchemeRow> {
protected:
    void SetUp() override {
        MadeImage::SetUp();
        if (IsSkipped())
            return;
        members = splitImage(imagePath, dir.path(), GetParam());
        std::sort(members.begin(), members.end());
        ASSERT_GE(members.size(), 8u);
    }

    std::vector<fs::path> members; // by name
};

TEST_P(SplitScheme, JoinedFromItsFirstAMiddleAndItsLastMember) {
    const SchemeRow& row = GetParam();
    const fs::path output = row.output ? dir / row.output : dir / "joined.iso";
    // The members as the folder lists them by name: the first, one in the middle and the last by number
    // are among them whatever the order.
    for (const fs::path& given : {members.front(), members[members.size() / 2], members.back()}) {
        std::vector<std::string> args{"-q", given.string()};
        if (!row.output)
            args = {"-q", "-o", output.string(), given.string()};
        const RunResult result = runJoin(args);
        ASSERT_EQ(result.exitCode, 0) << given << ": " << result.err;
        EXPECT_TRUE(readFile(output) == image) << given;
        fs::remove(output);
    }
    const RunResult dry = runJoin({"-n", members.back().string(), "-o", output.string()});
    EXPECT_THAT(dry.out, HasSubstr("split set: "));
    EXPECT_THAT(dry.out, HasSubstr(std::to_string(members.size()) + " members"));
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, SplitScheme,
    ::testing::Values(
        SchemeRow{"SevenZip", {"-d", "-a", "3", "--numeric-suffixes=1"}, "disc.iso.", false, "disc.iso"},
        SchemeRow{"SplitDigits", {"-d"}, "disc.iso.", false, "disc.iso"},
        SchemeRow{"SplitLetters", {}, "disc.iso.", false, "disc.iso"},
        SchemeRow{"SplitDefault", {}, "x", false, nullptr},
        SchemeRow{"SplitDefaultDigits", {"-d"}, "x", false, nullptr},
        SchemeRow{"PartBeforeExtension",
                  {"-d", "-a", "2", "--numeric-suffixes=1", "--additional-suffix=.iso"},
                  "disc.part",
                  true,
                  "disc.iso"},
        SchemeRow{"PartBeforeExtensionPadded",
                  {"-d", "-a", "2", "--numeric-suffixes=1", "--additional-suffix=.iso"},
                  "disc.part",
                  false,
                  "disc.iso"},
        SchemeRow{
            "PartExtension", {"-d", "-a", "2", "--numeric-suffixes=1"}, "disc.iso.part", true, "disc.iso"},
        SchemeRow{"PartLetters", {}, "disc.iso.part-", false, "disc.iso"}),
    [](const auto& info) { return std::string(info.param.label); });

class SplitSetFaults : public MadeImage {
protected:
    std::vector<fs::path> split(const SchemeRow& row) { return splitImage(imagePath, dir.path(), row); }
};

const SchemeRow SevenZip{
    "SevenZip", {"-d", "-a", "3", "--numeric-suffixes=1"}, "disc.iso.", false, "disc.iso"};

TEST_F(SplitSetFaults, AGapIsRefusedNamingTheMissingMember) {
    split(SevenZip);
    fs::remove(dir / "disc.iso.004");
    const RunResult result = runJoin({(dir / "disc.iso.001").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("disc.iso.004: this member is missing, but"));
    EXPECT_THAT(result.err, HasSubstr("disc.iso.005 exists"));
    EXPECT_FALSE(fs::exists(dir / "disc.iso"));
}

TEST_F(SplitSetFaults, AMissingFirstMemberIsRefused) {
    split(SevenZip);
    fs::remove(dir / "disc.iso.001");
    const RunResult result = runJoin({(dir / "disc.iso.003").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("disc.iso.001: the set's first member is missing"));
}

TEST_F(SplitSetFaults, TwoSchemesForOneImageAreRefusedNamingBoth) {
    split(SevenZip);
    split(SchemeRow{"SplitLetters", {}, "disc.iso.", false, "disc.iso"});
    const RunResult result = runJoin({(dir / "disc.iso.002").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("two split sets"));
    EXPECT_THAT(result.err, HasSubstr("numbered extension"));
    EXPECT_THAT(result.err, HasSubstr("lettered extension"));
    EXPECT_FALSE(fs::exists(dir / "disc.iso"));
}

TEST_F(SplitSetFaults, SplitsOwnNamesNeedAnOutput) {
    split(SchemeRow{"SplitDefault", {}, "x", false, nullptr});
    // What only the user can give is a usage error, as --files without -o is.
    const RunResult result = runJoin({(dir / "xab").string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err,
              "velkor-join: " + (dir / "xab").string() +
                  ": the names of this set (split's own names (xaa)) give the image no name; give the "
                  "output file with -o\nTry 'velkor-join --help' for more information.\n");
}

TEST_F(SplitSetFaults, AChecksumBesideTheSetVerifiesTheImage) {
    split(SevenZip);
    writeFile(dir / "SHA256SUMS", hexOf(velkor::DigestKind::Sha256, image) + "  disc.iso\n");
    const RunResult result = runJoin({(dir / "disc.iso.003").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("verified: SHA256 of the image (SHA256SUMS, line 1)"));
    EXPECT_TRUE(readFile(dir / "disc.iso") == image);
}

// Downloaded sets come with files of their own: a checksum list of the members, a checksum of the image,
// notes and links. They are left where they are, and the lists among them are read.
TEST_F(SplitSetFaults, SidecarsBesideTheSetAreNoMembers) {
    const std::vector<fs::path> members =
        split(SchemeRow{"SplitLetters", {}, "disc.iso.", false, "disc.iso"});
    std::string sfv;
    for (const fs::path& member : members)
        sfv += member.filename().string() + " " + hexOf(velkor::DigestKind::Crc32, readFile(member)) + "\n";
    writeFile(dir / "disc.iso.sfv", sfv);
    writeFile(dir / "disc.iso.md5", hexOf(velkor::DigestKind::Md5, image) + "  disc.iso\n");
    for (const char* name :
         {"disc.iso.nfo", "disc.iso.txt", "disc.iso.url", "disc.iso.torrent", "disc.iso.crc"})
        writeFile(dir / name, std::string("about the image\n"));
    const RunResult result = runJoin({(dir / "disc.iso.ab").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(readFile(dir / "disc.iso") == image);
    EXPECT_THAT(result.out, HasSubstr("verified: CRC32 of disc.iso.aa (disc.iso.sfv, line "));
    EXPECT_THAT(result.out, HasSubstr("MD5 of the image (disc.iso.md5, line 1)"));
    EXPECT_EQ(readFile(dir / "disc.iso.nfo"), "about the image\n");
}

// Archivers' volumes are archives of their own, not pieces of one file: refused by name, naming the tool
// that reads them, and nothing is written.
TEST(SplitSets, ArchiveVolumesAreRefusedByName) {
    TempDir dir;
    for (const char* name : {"movie.part1.rar", "movie.part2.rar", "game.z01", "game.z02", "game.zip"})
        writeFile(dir / name, randomBytes(4096, 7));
    const RunResult rar = runJoin({(dir / "movie.part1.rar").string()});
    EXPECT_EQ(rar.exitCode, 1);
    EXPECT_THAT(rar.err, HasSubstr("movie.part1.rar: a RAR volume; RAR volumes are not pieces of one file"));
    EXPECT_THAT(rar.err, HasSubstr("Extract them with 7z x " + (dir / "movie.part1.rar").string() +
                                   " or unrar x " + (dir / "movie.part1.rar").string()));
    EXPECT_FALSE(fs::exists(dir / "movie.rar"));

    const RunResult zip = runJoin({(dir / "game.z02").string()});
    EXPECT_EQ(zip.exitCode, 1);
    EXPECT_THAT(zip.err, HasSubstr("game.z02: a volume of a split zip archive (game.z01 … game.zip)"));
    EXPECT_THAT(zip.err, HasSubstr("zip -s 0 " + (dir / "game.zip").string()));
}

// A thousand members of 7-Zip's naming: .999 is followed by .1000.
TEST(SplitSets, AThousandMembersJoinedInNumberOrder) {
    TempDir dir;
    std::string whole;
    for (int n = 1; n <= 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "big.bin.%03d", n);
        const std::string bytes = randomBytes(97 + n % 13, static_cast<unsigned>(n));
        writeFile(dir / name, bytes);
        whole += bytes;
    }
    const RunResult result = runJoin({"-q", (dir / "big.bin.500").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(readFile(dir / "big.bin") == whole);
}

// Each set to its own output, one result line each, on past a failure, and exit 1 for it.
TEST_F(SplitSetFaults, SeveralSetsInOneCall) {
    writeGiParts(dir / "gi", image);
    fs::create_directories(dir / "seven");
    splitImage(imagePath, dir / "seven", SevenZip);
    fs::create_directories(dir / "broken");
    splitImage(imagePath, dir / "broken", SevenZip);
    fs::remove(dir / "broken" / "disc.iso.002");
    const RunResult result =
        runJoin({(dir / "gi" / "disc.gi").string(), (dir / "broken" / "disc.iso.001").string(),
                 (dir / "seven" / "disc.iso.001").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(readFile(dir / "gi" / "disc.iso") == image);
    EXPECT_TRUE(readFile(dir / "seven" / "disc.iso") == image);
    EXPECT_FALSE(fs::exists(dir / "broken" / "disc.iso"));
    EXPECT_THAT(result.err, HasSubstr("disc.iso.002: this member is missing"));
    EXPECT_THAT(result.out, HasSubstr((dir / "gi" / "disc.iso").string() + ": "));
    EXPECT_THAT(result.out, HasSubstr((dir / "seven" / "disc.iso").string() + ": "));

    const RunResult oneOutput = runJoin({"-o", (dir / "x.iso").string(), (dir / "gi" / "disc.gi").string(),
                                         (dir / "seven" / "disc.iso.001").string()});
    EXPECT_EQ(oneOutput.exitCode, 2);
    EXPECT_THAT(oneOutput.err, HasSubstr("with several sets"));
}

} // namespace
