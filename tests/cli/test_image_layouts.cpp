// velkor-join over real layouts split into Global Image parts: a whole set is joined and said complete as
// --check says of the joined file; a set cut short is refused before anything is written, with the very
// verdict --check gives on the same bytes in one file. And a check that cannot run is never silent: a set
// of more than a thousand tiny parts under the usual limit of 1,024 descriptors is still checked, and a
// part the check cannot read refuses the join.
#include "as_nobody.h"
#include "cli_test_support.h"
#include "made_images.h"

#include "core/base/text_format.h"
#include "core/image/image_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velkor;
using namespace velkor::testing;
using ::testing::HasSubstr;

namespace {

struct CliLayoutCase {
    const char* name;
    Layout layout;
};

void PrintTo(const CliLayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class SplitLayouts : public ::testing::TestWithParam<CliLayoutCase> {};

// What `velkor-join --check` says of `bytes` written as one file: the verdict line, without the file name.
std::string checkLine(const TempDir& dir, const std::string& bytes, int& exitCode) {
    const fs::path file = dir / "one.iso";
    writeFile(file, bytes);
    const RunResult check = runJoin({"--check", file.string()});
    exitCode = check.exitCode;
    const std::string said = check.exitCode == 0 ? check.out : check.err;
    const std::string prefix = (check.exitCode == 0 ? "" : "velkor-join: ") + file.string() + ": ";
    EXPECT_TRUE(said.starts_with(prefix) && said.ends_with("\n")) << said;
    return said.substr(prefix.size(), said.size() - prefix.size() - 1);
}

} // namespace

TEST_P(SplitLayouts, TheRefusalBeforeTheJoinAgreesWithCheck) {
    TempDir dir;
    std::string why;
    const auto made = makeImage(GetParam().layout, dir.path(), why);
    if (!made)
        GTEST_SKIP() << why;
    const std::string image = readFile(*made);
    const ImageInfo whole = inspectImage({made->string()});
    ASSERT_TRUE(whole.kind == ImageKind::Iso9660 || whole.kind == ImageKind::Udf) << whole.reason;

    // Whole: joined, and the line after the join is what --check says of the result.
    {
        TempDir set;
        writeGiParts(set.path(), image);
        const RunResult joined = runJoin({(set / "disc.gi").string()});
        ASSERT_EQ(joined.exitCode, 0) << joined.err;
        EXPECT_TRUE(readFile(set / "disc.iso") == image);
        int checked = -1;
        const std::string line = checkLine(dir, image, checked);
        EXPECT_EQ(checked, 0) << line;
        EXPECT_TRUE(joined.out.ends_with((set / "disc.iso").string() + ": " + line + "\n")) << joined.out;
    }

    // Cut one sector short of the end, at the volume's end, and inside each partition past the volume.
    std::set<std::int64_t> cuts{whole.declaredSize - 2048};
    const std::int64_t volumeEnd = std::int64_t(whole.volumeBlocks) * whole.blockSize;
    if (volumeEnd > 0 && volumeEnd < whole.declaredSize)
        cuts.insert(volumeEnd);
    for (const DeclaredEnd& end : whole.ends) {
        if (end.start >= volumeEnd && end.end - end.start > 4096)
            cuts.insert((end.start + end.end) / 2 / 2048 * 2048);
    }
    for (const std::int64_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string bytes = image.substr(0, static_cast<std::size_t>(cut));
        int checked = -1;
        const std::string line = checkLine(dir, bytes, checked);
        EXPECT_EQ(checked, 1);
        TempDir set;
        writeGiParts(set.path(), bytes);
        const Snapshot before = snapshotOf(set.path());
        const RunResult refused = runJoin({(set / "disc.gi").string()});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err, "velkor-join: " + (set / "disc.gi").string() + ": the parts hold " +
                                   byteCountText(cut, ",") + ": " + line +
                                   "; its last parts seem missing; use --allow-short to join it anyway\n");
        EXPECT_EQ(snapshotOf(set.path()), before) << "nothing is written";

        const RunResult dry = runJoin({"-n", (set / "disc.gi").string()});
        EXPECT_EQ(dry.exitCode, 1);
        EXPECT_EQ(dry.err, refused.err);
        EXPECT_THAT(dry.out, HasSubstr("\n" + line + " (joining needs --allow-short)\nwould refuse: "));
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, SplitLayouts,
                         ::testing::Values(CliLayoutCase{"XorrisoPlain", Layout::XorrisoPlain},
                                           CliLayoutCase{"IsohybridTool", Layout::IsohybridTool},
                                           CliLayoutCase{"XorrisoAppendedMbr", Layout::XorrisoAppendedMbr},
                                           CliLayoutCase{"XorrisoAppendedGpt", Layout::XorrisoAppendedGpt},
                                           CliLayoutCase{"XorrisoHybridGpt", Layout::XorrisoHybridGpt},
                                           CliLayoutCase{"MkudffsUdfAlone", Layout::Mkudffs},
                                           CliLayoutCase{"GenisoimageUdfBridge", Layout::GenisoimageUdf}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Lowers this process's soft limit of descriptors for a scope; velkor-join, started meanwhile, inherits it.
class DescriptorLimit final {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(soft, m_saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit m_saved{};
};

} // namespace

TEST(CheckNeverSilent, ElevenHundredEmptyPartsAndHalfAnImageAreRefusedUnderTheUsualDescriptorLimit) {
    TempDir dir;
    std::string why;
    const auto made = makeImage(Layout::XorrisoPlain, dir.path(), why);
    if (!made)
        GTEST_SKIP() << why;
    const std::string image = readFile(*made);
    // A descriptor for each part the check passed over would run out after about a thousand of them.
    TempDir set;
    for (int n = 1; n <= 1100; ++n)
        writeFile(set / ("disc (1" + std::to_string(n) + ").gi"), "");
    writeFile(set / "disc (11101).gi", image.substr(0, image.size() / 2));
    const std::int64_t half = static_cast<std::int64_t>(image.size() / 2);

    DescriptorLimit limit(1024);
    const RunResult result = runJoin({(set / "disc.gi").string()});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_THAT(result.err, HasSubstr(": the parts hold " + byteCountText(half, ",") + ": ISO 9660 image"));
    EXPECT_THAT(result.err, HasSubstr("short by " + byteCountText(std::int64_t(image.size()) - half, ",")));
    EXPECT_FALSE(fs::exists(set / "disc.iso"));
}

TEST(CheckNeverSilent, APartTheCheckCannotReadRefusesTheJoinUnlessAllowed) {
    TempDir dir;
    TempDir out;
    std::string why;
    const auto made = makeImage(Layout::XorrisoPlain, dir.path(), why);
    if (!made)
        GTEST_SKIP() << why;
    const auto parts = writeGiParts(dir / "set", readFile(*made));
    // Everyone may enter and read, but the part that holds the volume descriptors is root's alone.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "set").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(parts[1].c_str(), 0600), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(out.path().c_str(), Nobody, Nobody), 0);
    }
    const std::string mainFile = (dir / "set" / "disc.gi").string();
    const RunResult refused = runJoinUnprivileged({mainFile, "-o", out.file("disc.iso")},
                                                  [&parts] { return ::access(parts[1].c_str(), R_OK) == 0; });
    if (refused.exitCode == ChildSkipped)
        GTEST_SKIP() << "the part can still be read: the tests run as an ordinary user who owns it";
    if (refused.exitCode == ChildUnarranged)
        GTEST_SKIP() << "velkor-join cannot be run as user nobody: " << refused.err;
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "velkor-join: " + mainFile + ": cannot check the image: " + parts[1] +
                               ": Permission denied; use --allow-short to join it anyway\n");
    EXPECT_TRUE(fs::is_empty(out.path()));

    // Allowed, the join itself meets the same file and fails naming it.
    const RunResult allowed = runJoinUnprivileged({"--allow-short", mainFile, "-o", out.file("disc.iso")});
    EXPECT_EQ(allowed.exitCode, 1);
    EXPECT_THAT(allowed.err, HasSubstr(parts[1]));
    EXPECT_FALSE(fs::exists(out / "disc.iso"));
}
