// The image check over real layouts made with Debian's own tools: each whole image is complete, with the
// size the tools themselves report; each image cut at its ISO 9660 volume's end, one sector short, or
// inside its last partition is short, naming the structure it falls short of; and the same bytes split
// into Global Image parts get the same verdict.
#include "core/base/text_format.h"
#include "core/image/image_check.h"
#include "image_verdicts.h"
#include "made_images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace velkor;
using namespace velkor::testing;
using ::testing::EndsWith;

namespace {

constexpr std::int64_t Sector = 2048;

struct LayoutCase {
    const char* name;
    Layout layout;
    const char* description;
    const char* wholeHow; // the parenthesis of the "complete" line
    // How the verdict ends for each cut; nullptr where the cut does not apply (nothing lies past the
    // volume, or there is no ISO 9660 volume at all).
    const char* atVolumeEnd;
    const char* bySector;
    // A cut in the middle of this structure, and how its verdict ends.
    EndSource insideSource;
    unsigned insideNumber;
    const char* inside;
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class Layouts : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        std::string why;
        const auto made = makeImage(GetParam().layout, m_dir.path(), why);
        if (!made)
            GTEST_SKIP() << why;
        m_path = *made;
        m_image = readFile(m_path);
    }

    // The verdict on the first `bytes` of the image, as one file and as Global Image parts; both must
    // agree, and neither may read past the bound or hold more than one descriptor.
    ImageVerdict verdictOn(std::int64_t bytes) {
        TempDir dir;
        const std::string cut = m_image.substr(0, static_cast<std::size_t>(bytes));
        writeFile(dir / "cut.iso", cut);
        const ImageInfo one = inspectImage({dir.file("cut.iso")});
        const ImageInfo parts = inspectImage(writeGiParts(dir / "set", cut, 300000));
        for (const ImageInfo* info : {&one, &parts})
            EXPECT_LE(info->reads.bytesRead, MaxCheckReadBytes);
        const ImageVerdict verdict = judgeImage(one, bytes);
        EXPECT_EQ(verdictText(judgeImage(parts, bytes), ","), verdictText(verdict, ","))
            << "the parts of " << bytes << " bytes";
        return verdict;
    }

    TempDir m_dir;
    fs::path m_path;
    std::string m_image;
};

TEST_P(Layouts, WholeIsCompleteAndEveryCutIsShortOfTheRightStructure) {
    const LayoutCase& c = GetParam();
    const auto size = static_cast<std::int64_t>(m_image.size());
    const std::int64_t reported = reportedEnd(m_path);
    ASSERT_GT(reported, 0) << "no tool reports where the image ends";

    const ImageInfo whole = inspectImage({m_path.string()});
    ASSERT_TRUE(whole.kind == ImageKind::Iso9660 || whole.kind == ImageKind::Udf) << whole.reason;
    EXPECT_EQ(whole.declaredSize, reported) << "the tools' own reports";
    const ImageVerdict complete = verdictOn(size);
    EXPECT_EQ(complete.state, Completeness::Complete);
    EXPECT_EQ(verdictText(complete, ","), std::string(c.description) + ", " + byteCountText(reported, ",") +
                                              " (" + c.wholeHow + "): complete");

    // Padding past every structure is normal.
    {
        const std::string saved = m_image;
        m_image += std::string(300000, '\0');
        EXPECT_EQ(verdictText(verdictOn(size + 300000), ","), verdictText(complete, ","));
        m_image = saved;
    }

    struct Cut {
        const char* what;
        std::int64_t at;
        const char* ends;
    };
    std::vector<Cut> cuts{{"one sector short", reported - Sector, c.bySector}};
    const std::int64_t volumeEnd = std::int64_t(whole.volumeBlocks) * whole.blockSize;
    if (c.atVolumeEnd) {
        ASSERT_LT(volumeEnd, reported) << "something lies past the volume";
        cuts.push_back({"at the volume's end", volumeEnd, c.atVolumeEnd});
    } else {
        EXPECT_TRUE(volumeEnd == 0 || volumeEnd == reported) << "nothing lies past the volume";
    }
    const auto inside = std::find_if(whole.ends.begin(), whole.ends.end(), [&c](const DeclaredEnd& end) {
        return end.source == c.insideSource && end.number == c.insideNumber;
    });
    ASSERT_NE(inside, whole.ends.end()) << "the structure to cut inside";
    cuts.push_back({"inside a partition", (inside->start + inside->end) / 2 / Sector * Sector, c.inside});

    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        const ImageVerdict verdict = verdictOn(cut.at);
        EXPECT_EQ(verdict.state, Completeness::Short);
        EXPECT_EQ(verdict.missingBytes, reported - cut.at);
        EXPECT_THAT(verdictText(verdict, ","),
                    EndsWith(": short by " + std::string(verdict.atLeast ? "at least " : "") +
                             byteCountText(reported - cut.at, ",") + ", it ends " + cut.ends));
        EXPECT_EQ(verdictConsequence(verdict, "parts"), "its last parts seem missing");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, Layouts,
    ::testing::Values(
        LayoutCase{"XorrisoPlain", Layout::XorrisoPlain, "ISO 9660 image \"VELKOR_TEST\"",
                   "end of the ISO 9660 volume", nullptr, "inside the ISO 9660 volume",
                   EndSource::Iso9660Volume, 0, "inside the ISO 9660 volume"},
        LayoutCase{"XorrisoIsohybridMbr", Layout::XorrisoIsohybridMbr,
                   "ISO 9660 image \"VELKOR_TEST\" with MBR", "end of the ISO 9660 volume", nullptr,
                   "inside the ISO 9660 volume", EndSource::MbrPartition, 1, "inside the ISO 9660 volume"},
        LayoutCase{"IsohybridTool", Layout::IsohybridTool, "ISO 9660 image \"VELKOR_TEST\" with MBR",
                   "end of MBR partition 1", "inside MBR partition 1", "inside MBR partition 1",
                   EndSource::MbrPartition, 1, "inside the ISO 9660 volume"},
        LayoutCase{"XorrisoAppendedMbr", Layout::XorrisoAppendedMbr,
                   "ISO 9660 image \"VELKOR_TEST\" with MBR", "end of MBR partition 2",
                   "before MBR partition 2", "inside MBR partition 2", EndSource::MbrPartition, 2,
                   "inside MBR partition 2"},
        LayoutCase{"XorrisoAppendedGpt", Layout::XorrisoAppendedGpt,
                   "ISO 9660 image \"VELKOR_TEST\" with GPT", "backup header found at the end",
                   "before GPT partition 2", "before the GPT backup header", EndSource::GptPartition, 2,
                   "inside GPT partition 2"},
        LayoutCase{"XorrisoHybridGptWithEfiBootImage", Layout::XorrisoHybridGpt,
                   "ISO 9660 image \"VELKOR_TEST\" with MBR and GPT", "backup header found at the end",
                   "before GPT partition 2", "before the GPT backup header", EndSource::ElToritoImage, 2,
                   "inside GPT partition 2"},
        LayoutCase{"XorrisoAppleMap", Layout::XorrisoAppleMap,
                   "ISO 9660 image \"VELKOR_TEST\" with an Apple partition map", "end of the ISO 9660 volume",
                   nullptr, "inside the ISO 9660 volume", EndSource::ApplePartition, 2,
                   "inside Apple partition 2"},
        LayoutCase{"MkudffsUdfAlone", Layout::Mkudffs, "UDF image \"VELKOR\"",
                   "closing anchor found at the end", nullptr, "before the UDF closing anchor",
                   EndSource::UdfPartition, 0, "inside the UDF partition"},
        LayoutCase{"GenisoimageUdfBridge", Layout::GenisoimageUdf, "ISO 9660/UDF image \"VELKOR_TEST\"",
                   "closing anchor found at the end", nullptr, "inside the ISO 9660 volume",
                   EndSource::UdfPartition, 0, "inside the UDF partition"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes are all there, but the mark that closes the image is not: damaged, or parts out of order.
TEST(LayoutMarks, AGptBackupHeaderOrUdfClosingAnchorThatIsNotThereIsSaid) {
    for (const Layout layout : {Layout::XorrisoAppendedGpt, Layout::Mkudffs}) {
        TempDir dir;
        std::string why;
        const auto made = makeImage(layout, dir.path(), why);
        if (!made)
            GTEST_SKIP() << why;
        std::string image = readFile(*made);
        // The last sector holds the mark in both layouts.
        std::fill(image.end() - Sector, image.end(), '\0');
        writeFile(*made, image);
        const ImageVerdict verdict = checkImage({made->string()});
        EXPECT_EQ(verdict.state, Completeness::EndNotFound);
        const std::string expected =
            layout == Layout::Mkudffs
                ? "UDF image \"VELKOR\", at least " + byteCountText(std::int64_t(image.size()), ",") +
                      ", but no UDF closing anchor ends it: not complete"
                : "ISO 9660 image \"VELKOR_TEST\" with GPT, " +
                      byteCountText(std::int64_t(image.size()), ",") +
                      ", but its GPT backup header is not at byte " +
                      groupThousands(std::int64_t(image.size()) - 512, ",") + ": not complete";
        EXPECT_EQ(verdictText(verdict, ","), expected);
        // UDF declares only a lower bound: its data may just stop short of the anchor.
        EXPECT_EQ(verdictConsequence(verdict, "parts"),
                  layout == Layout::Mkudffs ? "its last parts seem missing, or it is damaged"
                                            : "its parts seem out of order, or it is damaged");
        EXPECT_FALSE(joinsUnasked(verdict));
    }
}

} // namespace
