// Sets made by Debian's own tools from every format people split (ISO 9660, UDF on write-once media, 7z,
// zip, tar, xz, squashfs, VHD), joined by velkor-join: whole, each is joined and said complete; with its
// first, a middle or its last member lost, or its last member cut, it is refused or said not complete,
// never joined with a claim that it is whole. Then archives that are no plain split, and damaged volume
// descriptors.
#include "cli_test_support.h"
#include "made_images.h"
#include "run_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace velkor::testing;
using ::testing::HasSubstr;
using ::testing::Not;

// Some content to pack: incompressible bytes, text, a folder.
void writeContent(const fs::path& folder) {
    fs::create_directories(folder / "sub");
    writeFile(folder / "data.bin", randomBytes(900 * 1024, 5));
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + "\n";
    writeFile(folder / "notes.txt", text);
    writeFile(folder / "sub" / "small", "small\n");
}

// A command run in `cwd`; its exit status.
int runIn(const fs::path& cwd, const std::string& command) {
    return runTool({"sh", "-c", "cd '" + cwd.string() + "' && " + command});
}

struct FormatRow {
    const char* label;
    const char* tool;      // the program that must be installed
    const char* make;      // a shell command run in the work folder that makes the file `whole`, from `src`
    const char* wholeIs;   // what velkor-join says the joined file is
    const char* setName;   // the name the members are split from ("disc.iso": disc.iso.001 ...)
    bool fromZero = false; // split numbers the members from .000
    // Read back from a disc as written: the unwritten blocks of zeros at the end are not there.
    bool writtenOnly = false;
};

void PrintTo(const FormatRow& row, std::ostream* out) {
    *out << row.label;
}

const FormatRow Formats[] = {
    {"iso_from_1", "xorriso", "xorriso -as mkisofs -quiet -o whole src", "ISO 9660 image", "disc.iso"},
    {"iso_from_0", "xorriso", "xorriso -as mkisofs -quiet -o whole src", "ISO 9660 image", "disc.iso", true},
    {"udf_cdr", "mkudffs", "truncate -s 3M whole && mkudffs -m cdr whole", "UDF image", "disc.udf"},
    {"udf_bdr", "mkudffs", "truncate -s 3M whole && mkudffs -m bdr whole", "UDF image", "disc.udf"},
    {"udf_cdr_read_back", "mkudffs", "truncate -s 3M whole && mkudffs -m cdr whole", "UDF image", "disc.udf",
     false, true},
    {"udf_cdr_closed_read_back", "mkudffs", "truncate -s 3M whole && mkudffs -m cdr --closed whole",
     "UDF image", "disc.udf", false, true},
    {"seven_zip_of_iso", "7zz",
     "xorriso -as mkisofs -quiet -o d.iso src && 7zz a -bd -mx=1 whole.7z d.iso && mv whole.7z whole",
     "7z archive", "disc.iso.7z"},
    {"seven_zip_of_folder", "7zz", "7zz a -bd -mx=1 whole.7z src && mv whole.7z whole", "7z archive",
     "files.7z"},
    {"zip", "zip", "zip -q -r whole.zip src && mv whole.zip whole", "zip archive", "files.zip", true},
    {"tar", "tar", "tar cf whole src", "tar archive", "files.tar"},
    {"xz", "xz", "tar cf - src | xz -T1 -1 > whole", "xz stream", "files.tar.xz"},
    {"squashfs", "mksquashfs", "mksquashfs src whole -quiet -noappend -no-progress", "squashfs filesystem",
     "files.sqsh"},
    {"vhd", "qemu-img",
     "xorriso -as mkisofs -quiet -o d.iso src && qemu-img convert -f raw -O vpc d.iso whole",
     "VHD disk image", "disk.vhd"},
};

// What happens to the set before it is joined.
enum class Loss { None, First, Middle, Last, LastCut };

struct LossRow {
    const char* label;
    Loss loss;
};

class FormatSet : public ::testing::TestWithParam<std::tuple<FormatRow, LossRow>> {
protected:
    void SetUp() override {
        const FormatRow& row = std::get<0>(GetParam());
        if (runTool({"sh", "-c", std::string("command -v ") + row.tool}) != 0)
            GTEST_SKIP() << row.tool << " is not installed (scripts/install-deps.sh test installs it)";
        writeContent(dir.path() / "src");
        ASSERT_EQ(runIn(dir.path(), row.make), 0) << row.make;
        whole = readFile(dir.path() / "whole");
        if (row.writtenOnly) {
            whole.resize((whole.find_last_not_of('\0') / 2048 + 1) * 2048);
            writeFile(dir.path() / "whole", whole);
        }
        fs::create_directory(dir.path() / "set");
        // About six members, whatever the size.
        const std::string size = std::to_string(whole.size() / 6 + 1);
        ASSERT_EQ(runIn(dir.path(), std::string("split -a 3 -b ") + size +
                                        (row.fromZero ? " -d " : " --numeric-suffixes=1 ") + "whole set/" +
                                        row.setName + "."),
                  0);
        for (const auto& entry : fs::directory_iterator(dir.path() / "set"))
            members.push_back(entry.path());
        std::sort(members.begin(), members.end());
    }

    // Loses a member as `loss` says; the member to give velkor-join.
    fs::path lose(Loss loss) {
        switch (loss) {
        case Loss::None:
            break;
        case Loss::First:
            fs::remove(members.front());
            return members[1];
        case Loss::Middle: {
            // Lost where the numbering cannot show it: the members after it take its number.
            fs::remove(members[2]);
            for (std::size_t i = 3; i < members.size(); ++i)
                fs::rename(members[i], members[i - 1]);
            break;
        }
        case Loss::Last:
            fs::remove(members.back());
            break;
        case Loss::LastCut:
            fs::resize_file(members.back(), fs::file_size(members.back()) / 2);
            break;
        }
        return members.front();
    }

    TempDir dir;
    std::string whole;
    std::vector<fs::path> members;
};

TEST_P(FormatSet, IsJoinedWholeOrNeverSaidComplete) {
    const FormatRow& row = std::get<0>(GetParam());
    const Loss loss = std::get<1>(GetParam()).loss;
    const fs::path given = lose(loss);
    const fs::path output = dir.path() / "out.bin";
    const RunResult result = runJoin({"-o", output.string(), given.string()});
    if (loss == Loss::None) {
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(row.wholeIs));
        EXPECT_THAT(result.out, HasSubstr("): complete"));
        EXPECT_EQ(readFile(output), whole);
        return;
    }
    EXPECT_THAT(result.out, Not(HasSubstr("): complete"))) << result.err;
    if (result.exitCode == 0) {
        // Joined only when the content could not be told: then it says so, and which member may be missing.
        EXPECT_THAT(result.out, HasSubstr("whether it is complete was not checked"));
        EXPECT_THAT(result.err, HasSubstr("that member is missing"));
    } else {
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

const LossRow Losses[] = {
    {"whole", Loss::None},     {"first_lost", Loss::First}, {"middle_lost", Loss::Middle},
    {"last_lost", Loss::Last}, {"last_cut", Loss::LastCut},
};

INSTANTIATE_TEST_SUITE_P(Tools, FormatSet,
                         ::testing::Combine(::testing::ValuesIn(Formats), ::testing::ValuesIn(Losses)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) + "_" +
                                    std::get<1>(info.param).label;
                         });

// A real ISO image split into set/disc.iso.NNN, numbered as `numbering` says ("-d" from 0,
// "--numeric-suffixes=1" from 1); the image's path, or nothing when xorriso cannot make it (why says so).
std::optional<fs::path> splitMadeImage(const TempDir& dir, const char* numbering, std::string& why) {
    const auto image = makeImage(Layout::XorrisoPlain, dir.path() / "made", why);
    if (!image)
        return std::nullopt;
    fs::create_directory(dir.path() / "set");
    EXPECT_EQ(runTool({"split", numbering, "-a", "3", "-b", "300000", image->string(),
                       (dir.path() / "set" / "disc.iso.").string()}),
              0);
    return image;
}

// An image's own name claims a disc image: content that is none is refused, with the member that may be
// missing named.
TEST(FormatSets, IsoSetFromZeroWithoutItsFirstMemberIsRefused) {
    TempDir dir;
    std::string why;
    const auto image = splitMadeImage(dir, "-d", why);
    if (!image)
        GTEST_SKIP() << why;
    fs::remove(dir.path() / "set" / "disc.iso.000");
    const RunResult result = runJoin({(dir.path() / "set" / "disc.iso.001").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("if it was numbered from disc.iso.000, that member is missing"));
    EXPECT_THAT(result.err, HasSubstr("its name says it is a disc image"));
    EXPECT_FALSE(fs::exists(dir.path() / "set" / "disc.iso"));
}

// Some splitters write NAME.000 as an information file beside the data from .001: the image is whole
// without it, so it is left out and said to be.
TEST(FormatSets, InformationFileNumberedZeroIsLeftOut) {
    TempDir dir;
    std::string why;
    const auto image = splitMadeImage(dir, "--numeric-suffixes=1", why);
    if (!image)
        GTEST_SKIP() << why;
    writeFile(dir.path() / "set" / "disc.iso.000", "Split by a tool that writes this note first.\n");
    const RunResult result = runJoin({(dir.path() / "set" / "disc.iso.000").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("disc.iso.000: left out"));
    EXPECT_EQ(readFile(dir.path() / "set" / "disc.iso"), readFile(*image));
}

// Files that are archives of their own, each starting with its header, are no pieces of one file.
TEST(FormatSets, VolumesWithHeadersOfTheirOwnAreRefused) {
    TempDir dir;
    // A RAR5 volume's start: the signature, then a main archive header flagged "volume".
    const std::string rar5("Rar!\x1A\x07\x01\x00", 8);
    // A RAR4 volume: the signature, then the main header (type 0x73) with the volume flag.
    const std::string rar4("Rar!\x1A\x07\x00\xCF\x90\x73\x01\x00\x0D\x00", 14);
    for (const auto& [name, head] : {std::pair{"movie", rar5}, std::pair{"old", rar4}}) {
        for (int i = 1; i <= 3; ++i)
            writeFile(dir.path() / (std::string(name) + ".bin.00" + std::to_string(i)),
                      head + randomBytes(5000, i));
        const RunResult result = runJoin({(dir.path() / (std::string(name) + ".bin.001")).string()});
        EXPECT_EQ(result.exitCode, 1) << name;
        EXPECT_THAT(result.err, HasSubstr(std::string(name) + ".bin.001: a RAR volume")) << name;
        EXPECT_THAT(result.err, HasSubstr("7z x")) << name;
        EXPECT_FALSE(fs::exists(dir.path() / (std::string(name) + ".bin")));
    }
    // Two whole xz files named as a set: the second starts with its own header.
    writeFile(dir.path() / "src", randomBytes(100000, 9));
    ASSERT_EQ(runIn(dir.path(), "xz -k -1 -c src > twice.xz.001 && xz -k -1 -c src > twice.xz.002"), 0);
    const RunResult result = runJoin({(dir.path() / "twice.xz.001").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("twice.xz.002: starts with its own xz header, as"));
}

// One field of the ISO 9660 volume descriptor damaged in a set that has lost its last members: the MBR
// still says the image is short; without a table to say so, the image cannot be checked. Refused either way.
struct Damage {
    const char* label;
    std::vector<std::pair<std::size_t, unsigned char>> bytes; // offsets in the primary volume descriptor
};

void PrintTo(const Damage& row, std::ostream* out) {
    *out << row.label;
}

class DamagedDescriptor : public ::testing::TestWithParam<std::tuple<Damage, Layout>> {};

TEST_P(DamagedDescriptor, SetMissingItsLastMembersIsRefused) {
    const auto& [damage, layout] = GetParam();
    TempDir dir;
    std::string why;
    const auto image = makeImage(layout, dir.path() / "made", why);
    if (!image)
        GTEST_SKIP() << why;
    std::string bytes = readFile(*image);
    for (const auto& [offset, value] : damage.bytes)
        bytes[32768 + offset] = static_cast<char>(value);
    writeFile(*image, bytes);
    fs::create_directory(dir.path() / "set");
    ASSERT_EQ(runTool({"split", "--numeric-suffixes=1", "-a", "3", "-n", "6", image->string(),
                       (dir.path() / "set" / "disc.iso.").string()}),
              0);
    fs::remove(dir.path() / "set" / "disc.iso.006");
    fs::remove(dir.path() / "set" / "disc.iso.005");
    const RunResult result = runJoin({(dir.path() / "set" / "disc.iso.001").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err,
                layout == Layout::XorrisoPlain ? HasSubstr("contradict themselves") : HasSubstr("short by"));
    EXPECT_FALSE(fs::exists(dir.path() / "set" / "disc.iso"));
}

const Damage Damages[] = {
    {"volume_size_copies_differ", {{80, 0x01}}},
    {"block_size_copies_differ", {{128, 0x01}}},
    {"block_size_out_of_range", {{128, 0x00}, {129, 0x10}, {130, 0x10}, {131, 0x00}}},
    {"version_out_of_range", {{6, 0x02}}},
};

INSTANTIATE_TEST_SUITE_P(OneField, DamagedDescriptor,
                         ::testing::Combine(::testing::ValuesIn(Damages),
                                            ::testing::Values(Layout::XorrisoPlain,
                                                              Layout::XorrisoIsohybridMbr)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) == Layout::XorrisoPlain ? "_plain"
                                                                                     : "_with_mbr");
                         });

} // namespace
