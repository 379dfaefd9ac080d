// Archives and disks made by real tools, each damaged in the one field that proves its end: the check
// must say it cannot be checked or is not complete, never complete, and read no more than its bound.
#include "core/image/image_check.h"
#include "run_tool.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace velkor;
using namespace velkor::testing;
using ::testing::HasSubstr;

namespace {

// One row per format: how to make a valid file, which bytes to overwrite, and the verdict that
// must follow.
struct Damage {
    const char* label;
    // Looked up in the PATH first; where it is absent the row is skipped, not failed.
    const char* tool;
    const char* make; // a shell command, run in a folder holding `src`, that makes `file`
    // Where to damage it: from the start, or from the end when negative.
    long long at;
    // A std::string because several rows write NUL bytes, which need an explicit length.
    std::string bytes;
    Completeness expected;
    const char* saying; // part of the verdict's text
};

void PrintTo(const Damage& row, std::ostream* out) {
    *out << row.label;
}

class ArchiveEnd : public ::testing::TestWithParam<Damage> {};

// The file is judged twice, whole and then damaged. Overwriting happens in place and leaves the
// size unchanged, so the verdict has to come from the damaged field and not from a shorter file.
TEST_P(ArchiveEnd, DamageInTheFieldThatProvesTheEndIsNeverComplete) {
    const Damage& row = GetParam();
    if (runTool({"sh", "-c", std::string("command -v ") + row.tool}) != 0)
        GTEST_SKIP() << row.tool << " is not installed (scripts/install-deps.sh test installs it)";
    TempDir dir;
    fs::create_directories(dir.path() / "src" / "sub");
    writeFile(dir.path() / "src" / "data.bin", randomBytes(200000, 3));
    writeFile(dir.path() / "src" / "sub" / "note.txt", "a note\n");
    ASSERT_EQ(runTool({"sh", "-c", "cd '" + dir.path().string() + "' && " + row.make}), 0) << row.make;
    const fs::path file = dir.path() / "file";
    const std::vector<std::string> files{file.string()};
    // Without this first verdict a row could pass merely because the check never accepts that
    // format.
    ASSERT_EQ(judgeImage(inspectImage(files), std::int64_t(fs::file_size(file))).state,
              Completeness::Complete)
        << "made whole first";

    std::string bytes = readFile(file);
    // A negative offset counts back from the end: -22 in a file of 1000 bytes gives 978.
    const std::size_t at = row.at < 0 ? bytes.size() - std::size_t(-row.at) : std::size_t(row.at);
    bytes.replace(at, row.bytes.size(), row.bytes);
    writeFile(file, bytes);
    const ImageInfo info = inspectImage(files);
    const ImageVerdict verdict = judgeImage(info, std::int64_t(bytes.size()));
    EXPECT_EQ(verdict.state, row.expected) << verdictText(verdict, ",");
    EXPECT_THAT(verdictText(verdict, ","), HasSubstr(row.saying));
    // The limit holds for a damaged file too, where a search for the missing end could otherwise
    // read on and on.
    EXPECT_LE(info.reads.bytesRead, MaxCheckReadBytes);
}

// The offsets follow each format's layout. A zip's end record takes 22 bytes when it has no
// comment, so -22 hits its signature and -6 the directory offset inside it. In the tar, the entry
// for the folder src has no data, so the second header starts at byte 512, with its checksum field
// 148 bytes in. CannotCheck is expected where a header that locates the end is unusable, and
// EndNotFound where the end itself does not check out.
const Damage Damages[] = {
    {"seven_zip_start_header_crc", "7zz", "7zz a -bd -mx=1 file.7z src >/dev/null && mv file.7z file", 8,
     std::string("\0\0\0\0", 4), Completeness::CannotCheck, "CRC of its start header"},
    {"seven_zip_header_database", "7zz", "7zz a -bd -mx=1 file.7z src >/dev/null && mv file.7z file", -3,
     "xyz", Completeness::EndNotFound, "does not match its CRC"},
    {"zip_central_directory_moved", "zip", "cd src && zip -q -r ../file.zip . && mv ../file.zip ../file", -6,
     std::string("\0\0", 2), Completeness::EndNotFound, "not where its directory ends"},
    {"zip_end_record_gone", "zip", "cd src && zip -q -r ../file.zip . && mv ../file.zip ../file", -22,
     "PK\x05\x07", Completeness::EndNotFound, "no end of central directory record ends it"},
    {"tar_second_header_checksum", "tar", "tar cf file src", 512 + 148, "0000000", Completeness::EndNotFound,
     "tar header due at byte"},
    {"xz_stream_header_crc", "xz", "tar cf - src | xz -1 > file", 8, std::string("\0\0\0\0", 4),
     Completeness::CannotCheck, "stream header does not check out"},
    {"xz_footer_magic", "xz", "tar cf - src | xz -1 > file", -2, "ZY", Completeness::EndNotFound,
     "no xz stream footer ends it"},
    {"squashfs_bytes_used_before_its_tables", "mksquashfs",
     "mksquashfs src file -quiet -noappend -no-progress >/dev/null", 40, std::string("\x60\0\0\0\0\0\0\0", 8),
     Completeness::CannotCheck, "superblock contradicts itself"},
    {"vhd_dynamic_header_gone", "qemu-img", "qemu-img create -q -f vpc file 4M", 512, "xxxxxxxx",
     Completeness::CannotCheck, "dynamic disk header is not where its footer says"},
};

// The labels serve as test names, so a new row needs a unique one made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Tools, ArchiveEnd, ::testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
