// The image vouches for itself: an ISO that xorriso made over a tree with the md5sum.txt that md5sum wrote,
// split as 7-Zip splits it, joined, dry-run and checked by velkor-join.
#include "cli_test_support.h"
#include "run_tool.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace velkor::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr std::size_t MemberSize = 300000;

class InnerLists : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "tree" / "pool");
        for (int i = 1; i <= 4; ++i)
            writeFile(dir / "tree" / "pool" / ("f" + std::to_string(i) + ".bin"),
                      randomBytes(150000, 40 + i));
        writeFile(dir / "tree" / "readme.txt", "An image that lists its own files.\n");
        ASSERT_EQ(runTool({"sh", "-c",
                           "cd '" + (dir / "tree").string() +
                               "' && find . -type f ! -name md5sum.txt -exec md5sum {} + > md5sum.txt"}),
                  0);
        if (runTool({"xorriso", "-as", "mkisofs", "-quiet", "-r", "-J", "-V", "INNER", "-o",
                     dir.file("made.iso"), (dir / "tree").string()}) != 0)
            GTEST_SKIP() << "xorriso is not available (scripts/install-deps.sh test installs it)";
        image = readFile(dir / "made.iso");
    }

    // made.iso, or bytes of it changed, as disc.iso.001 ... in members of MemberSize.
    void split(const std::string& bytes) {
        for (std::size_t at = 0, n = 1; at < bytes.size(); at += MemberSize, ++n)
            writeFile(dir / member(n), bytes.substr(at, MemberSize));
    }
    static std::string member(std::size_t n) { return "disc.iso.00" + std::to_string(n); }
    // Where a file's bytes lie in the image: the file's first bytes are found there.
    std::size_t offsetOf(const std::string& name) const {
        const std::string start = readFile(dir / "tree" / "pool" / name).substr(0, 64);
        return image.find(start);
    }

    TempDir dir;
    std::string image;
};

} // namespace

TEST_F(InnerLists, AWholeImageIsVerifiedFileByFileAsItIsJoined) {
    split(image);
    const RunResult dry = runJoin({"-n", dir.file(member(1))});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_THAT(dry.out,
                HasSubstr("verify: the files inside the image, against md5sum.txt inside the image"));

    const RunResult joined = runJoin({dir.file(member(1))});
    ASSERT_EQ(joined.exitCode, 0) << joined.err;
    EXPECT_THAT(joined.out,
                HasSubstr(dir.file("disc.iso") + ": verified: 5 files against md5sum.txt inside the image"));
    EXPECT_EQ(joined.err, "");
    EXPECT_TRUE(readFile(dir / "disc.iso") == image);

    const RunResult checked = runJoin({"--check", dir.file("disc.iso")});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_THAT(checked.out, HasSubstr("verified: 5 files against md5sum.txt inside the image"));
}

// One flipped byte inside a listed file fails the join before the rename, naming the file inside and the
// member that holds it; --no-inner-check joins it as the bytes are.
TEST_F(InnerLists, AFlippedByteInAFileFailsNamingItAndItsMember) {
    std::string damaged = image;
    const std::size_t at = offsetOf("f3.bin") + 1000;
    ASSERT_NE(offsetOf("f3.bin"), std::string::npos);
    damaged[at] = static_cast<char>(damaged[at] ^ 1);
    split(damaged);
    const std::string holder = member(at / MemberSize + 1);

    const RunResult joined = runJoin({dir.file(member(1))});
    EXPECT_EQ(joined.exitCode, 1);
    EXPECT_THAT(joined.err, HasSubstr("pool/f3.bin inside the image: its MD5 is "));
    EXPECT_THAT(joined.err, HasSubstr("of md5sum.txt gives "));
    EXPECT_THAT(joined.err, HasSubstr("its bytes lie in " + dir.file(holder)));
    EXPECT_FALSE(fs::exists(dir / "disc.iso"));

    const RunResult unchecked = runJoin({"--no-inner-check", dir.file(member(1))});
    EXPECT_EQ(unchecked.exitCode, 0) << unchecked.err;
    EXPECT_THAT(unchecked.out, Not(HasSubstr("inside the image")));
    const RunResult checked = runJoin({"--check", dir.file("disc.iso")});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_THAT(checked.err, HasSubstr("pool/f3.bin inside the image"));
}

// Bytes outside every file (here the system area before the volume descriptors) are in no list.
TEST_F(InnerLists, AFlippedByteOutsideEveryFileDoesNotFail) {
    std::string changed = image;
    changed[100] = static_cast<char>(changed[100] ^ 1);
    split(changed);
    const RunResult joined = runJoin({dir.file(member(1))});
    EXPECT_EQ(joined.exitCode, 0) << joined.err;
    EXPECT_THAT(joined.out, HasSubstr("verified: 5 files against md5sum.txt inside the image"));
}
