// The image's own declared size: read from real and hand-made volume descriptors, across part boundaries,
// and never trusted further than its fields allow.
#include "core/image/image_check.h"
#include "image_verdicts.h"
#include "run_tool.h"

#include "temp_dir.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velkor;
using namespace velkor::testing;
using ::testing::HasSubstr;

namespace {

constexpr std::size_t SectorBytes = 2048;
// Sixteen sectors of system area come first, so the first descriptor starts at 16 × 2048 = 32,768,
// the byte named in some of the reasons expected below.
constexpr std::size_t DescriptorAt = 16 * SectorBytes;

// The value is stored twice in 8 bytes, little-endian and then big-endian: 100 becomes 64 00 00 00
// 00 00 00 64 in hex. The cases that spoil one copy rely on both agreeing beforehand.
void putBoth32(std::string& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        image[at + i] = static_cast<char>(value >> (8 * i));
        image[at + 7 - i] = static_cast<char>(value >> (8 * i));
    }
}

// The same double storage in 4 bytes: 2048, or 0x0800, becomes 00 08 08 00.
void putBoth16(std::string& image, std::size_t at, std::uint16_t value) {
    image[at] = image[at + 3] = static_cast<char>(value);
    image[at + 1] = image[at + 2] = static_cast<char>(value >> 8);
}

// Byte 0 holds the type, bytes 1 to 5 the identifier and byte 6 the version. The id must be
// exactly five characters long: otherwise replace would change the sector's length and shift all
// that follows it.
std::string descriptor(unsigned char type, std::string_view id = "CD001") {
    std::string sector(SectorBytes, '\0');
    sector[0] = static_cast<char>(type);
    sector.replace(1, 5, id);
    sector[6] = 1;
    return sector;
}

// A volume as ECMA-119 lays it out: system area, primary descriptor, terminator, then data up to the size
// it declares. `extra` descriptors go between the primary one and the terminator.
std::string madeImage(std::uint32_t blocks = 64, std::uint16_t blockSize = 2048,
                      std::string_view label = "MADE", const std::string& extra = {}) {
    std::string image(DescriptorAt, '\0');
    std::string primary = descriptor(1);
    // The field is filled with spaces first, so a shorter label ends in padding and an empty one
    // is all padding. The label then replaces as many bytes as it has, which keeps the sector at
    // 2048 bytes; it must not exceed the field's 32.
    primary.replace(40, 32, std::string(32, ' '));
    primary.replace(40, label.size(), label);
    image += primary;
    // These offsets count from the start of the whole image, so the two fields can be written only
    // after the primary descriptor has been appended.
    putBoth32(image, DescriptorAt + 80, blocks);
    putBoth16(image, DescriptorAt + 128, blockSize);
    image += extra + descriptor(255);
    // The larger of the two sizes is taken so that resize cannot cut off descriptors when the
    // declared volume is smaller than they are. The default 64 blocks of 2048 bytes give 131,072
    // bytes.
    image.resize(std::max<std::size_t>(image.size(), std::size_t(blocks) * blockSize), 'd');
    return image;
}

// The image written as parts cut at `cuts` (offsets, ascending), in join order.
std::vector<std::string> writeParts(const TempDir& dir, const std::string& image,
                                    const std::vector<std::size_t>& cuts = {}) {
    std::vector<std::string> files;
    std::size_t from = 0;
    // The image's end is added as the last cut, so n cuts give n + 1 parts. Two equal cuts in a
    // row give an empty part; a cut lower than the one before it would make end - from wrap round.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(image.size());
    for (std::size_t end : ends) {
        files.push_back(dir.file("disc (1" + std::to_string(files.size() + 1) + ").gi"));
        writeFile(files.back(), image.substr(from, end - from));
        from = end;
    }
    return files;
}

// The TempDir lives only for this call, so the ImageInfo is examined afterwards without the files
// it was read from.
ImageInfo inspectWhole(const std::string& image) {
    TempDir dir;
    return inspectImage(writeParts(dir, image));
}

} // namespace

TEST(ImageCheck, MadeVolumeDeclaresItsBlocksTimesItsBlockSize) {
    // Spaces are expected to go from both ends of the label, not only the padding after it. The
    // size is 100 × 2048 = 204,800.
    const ImageInfo info = inspectWhole(madeImage(100, 2048, "  MY LABEL  "));
    ASSERT_EQ(info.kind, ImageKind::Iso9660) << info.reason;
    EXPECT_EQ(info.volumeId, "MY LABEL");
    EXPECT_EQ(info.volumeBlocks, 100u);
    EXPECT_EQ(info.blockSize, 2048u);
    EXPECT_EQ(info.declaredSize, 204800);
    EXPECT_FALSE(info.udf);
    EXPECT_EQ(imageVerdictText(info, 204800, ","),
              "ISO 9660 image \"MY LABEL\", 204,800 bytes (end of the ISO 9660 volume): complete");
    EXPECT_EQ(imageVerdictText(info, 300000, "."),
              "ISO 9660 image \"MY LABEL\", 204.800 bytes (end of the ISO 9660 volume): complete")
        << "padding after the volume is normal";
    // The size held is passed in apart from the ImageInfo, so one inspection serves for several
    // lengths: 204,800 declared less 4,800 held leaves 200,000 missing.
    EXPECT_EQ(imageVerdictText(info, 4800, ","),
              "ISO 9660 image \"MY LABEL\", declares 204,800 bytes (end of the "
              "ISO 9660 volume): short by 200,000 bytes, it ends inside the ISO "
              "9660 volume");
    EXPECT_EQ(imageVerdictText(info, 204799, ","),
              "ISO 9660 image \"MY LABEL\", declares 204,800 bytes (end of the "
              "ISO 9660 volume): short by 1 byte, it ends inside the ISO 9660 "
              "volume");
}

// ---- Fields as a damaged or hostile image may carry them ----

struct FieldCase {
    const char* name;
    // A function and not a finished string, so each image is built when its test runs and not
    // while the table is set up.
    std::function<std::string()> image;
    ImageKind kind;
    std::int64_t declared; // Iso9660 and Udf only
    // Why it is not recognised, or for a volume whose descriptors contradict themselves, the damage.
    const char* reasonPart;
};

class DescriptorFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(DescriptorFields, GiveASaneAnswer) {
    const FieldCase& c = GetParam();
    const ImageInfo info = inspectWhole(c.image());
    ASSERT_EQ(info.kind, c.kind) << info.reason;
    // An empty reasonPart marks a volume whose fields agree: its size must match exactly and no
    // damage may be reported. In the other branches declared is not looked at.
    if (*c.reasonPart == '\0') {
        EXPECT_EQ(info.declaredSize, c.declared);
        EXPECT_EQ(info.damage, "");
    } else if (c.kind == ImageKind::NotRecognised) {
        EXPECT_THAT(info.reason, HasSubstr(c.reasonPart));
    } else {
        // Damaged: no proof either way, whatever the bytes held.
        EXPECT_THAT(info.damage, HasSubstr(c.reasonPart));
        // The image is built a second time for its length alone, so a generator has to give the
        // same size on each call.
        EXPECT_EQ(judgeImage(info, std::int64_t(c.image().size())).state, Completeness::CannotCheck);
    }
}

// The field is changed after the image has been built, so the file keeps its 131,072 bytes and
// only this one value is odd.
std::string withBlockSize(std::uint16_t blockSize) {
    std::string image = madeImage(64);
    putBoth16(image, DescriptorAt + 128, blockSize);
    return image;
}

// Passing the count to madeImage would also size the file by it, and 0xFFFFFFFF blocks would ask
// for almost 8 TiB. With 17 blocks the volume ends at byte 34,816, right after the primary
// descriptor and before the terminator in sector 17.
std::string withBlocks(std::uint32_t blocks) {
    std::string image = madeImage(64);
    putBoth32(image, DescriptorAt + 80, blocks);
    return image;
}

// Three outcomes are told apart: a sound volume with its size, a recognised volume with a named
// damage, and content that is not recognised. The 0 under declared in the last two is only a
// filler.
const FieldCase fieldCases[] = {
    {"Block512", [] { return madeImage(200, 512); }, ImageKind::Iso9660, 102400, ""},
    {"Block1024", [] { return madeImage(100, 1024); }, ImageKind::Iso9660, 102400, ""},
    {"BlockSize0", [] { return withBlockSize(0); }, ImageKind::Iso9660, 0, "logical block size 0"},
    {"BlockSize3", [] { return withBlockSize(3); }, ImageKind::Iso9660, 0, "logical block size 3"},
    {"BlockSize4096", [] { return withBlockSize(4096); }, ImageKind::Iso9660, 0, "4096 is not"},
    {"BlockSize65535", [] { return withBlockSize(65535); }, ImageKind::Iso9660, 0, "65535 is not"},
    {"BlockSizeHalvesDiffer",
     [] {
         // Byte 131 is the lowest byte of the big-endian copy, so 0x0800 turns into 0x0804 there
         // while the little-endian copy still says 2048.
         std::string image = madeImage(64);
         image[DescriptorAt + 131] = 4; // big-endian copy says 2052
         return image;
     },
     ImageKind::Iso9660, 0, "logical block size differ (2048 and 2052)"},
    {"VolumeSizeHalvesDiffer",
     [] {
         std::string image = madeImage(64);
         // Byte 84 is the highest byte of the big-endian copy, which then reads 16,777,216 + 64 =
         // 16,777,280.
         image[DescriptorAt + 84] = 1; // big-endian copy gains 2^24 blocks
         return image;
     },
     ImageKind::Iso9660, 0, "volume space size differ (64 and 16777280)"},
    {"VolumeSize0", [] { return withBlocks(0); }, ImageKind::Iso9660, 0, "ends before its own primary"},
    {"VolumeEndsBeforeItsTerminator", [] { return withBlocks(17); }, ImageKind::Iso9660, 0,
     "ends before its own volume descriptors"},
    // The largest count there is, taken at its word in 64 bits: the answer is "short", never an overflow.
    {"VolumeSizeAllOnes", [] { return withBlocks(0xFFFFFFFFu); }, ImageKind::Iso9660,
     std::int64_t(0xFFFFFFFFu) * 2048, ""},
    {"VersionNot1",
     [] {
         std::string image = madeImage();
         image[DescriptorAt + 6] = 2;
         return image;
     },
     ImageKind::Iso9660, 0, "version 2"},
    {"EndsRightAfterTheIdentifier", [] { return madeImage().substr(0, DescriptorAt + 6); },
     ImageKind::NotRecognised, 0, "ends before the end of sector 16"},
    {"EmptyFile", [] { return std::string(); }, ImageKind::NotRecognised, 0,
     "ends before the end of sector 16"},
    // Cut off after a whole primary descriptor: just what a set missing nearly all its parts looks like.
    {"CutOffBeforeTheTerminator", [] { return madeImage(64).substr(0, DescriptorAt + SectorBytes); },
     ImageKind::Iso9660, 131072, ""},
    {"TerminatorReplacedByData",
     [] {
         // Spoils the type and the first letter of the identifier in sector 17. Bytes are present
         // there but form no descriptor, so this is damage, unlike the case above, where the data
         // simply stops after sector 16.
         std::string image = madeImage(64);
         image[DescriptorAt + SectorBytes] = 'x';
         image[DescriptorAt + SectorBytes + 1] = 'x';
         return image;
     },
     ImageKind::Iso9660, 0, "sector 17 breaks its volume descriptor set"},
    {"NoTerminatorWithinTheScan",
     [] {
         // The 80 extra descriptors fill sectors 17 to 96 and push the terminator to sector 97.
         // The volume is given 200 blocks so that the terminator still lies inside it and the size
         // is not what is complained about.
         std::string more;
         for (int i = 0; i < 80; ++i)
             more += descriptor(2);
         std::string image = madeImage(200, 2048, "X", more);
         // The terminator lies past the sectors the check reads.
         return image;
     },
     ImageKind::Iso9660, 0, "no terminator up to sector 79"},
    {"TerminatorBeforeAnyPrimary",
     [] {
         // Only the type byte changes, so sector 16 itself becomes the terminator and the set ends
         // before a primary descriptor has been seen.
         std::string image = madeImage(64);
         image[DescriptorAt] = static_cast<char>(255);
         return image;
     },
     ImageKind::Iso9660, 0, "no primary volume descriptor"},
    {"BootRecordBeforeThePrimary",
     [] {
         std::string image = madeImage(64);
         std::string boot = descriptor(0);
         // The text is exactly 23 characters long, so the sector keeps its 2048 bytes.
         boot.replace(7, 23, "BOOT SYSTEM OF THE DISC");
         // The insertion makes the image one sector longer than the 64 blocks it declares; the
         // resize below takes that sector off the filler at the end.
         image.insert(DescriptorAt, boot);
         // The primary one moved to sector 17; its fields move with it.
         image.resize(64 * SectorBytes);
         return image;
     },
     ImageKind::Iso9660, 131072, ""},
    {"Joliet", [] { return madeImage(64, 2048, "J", descriptor(2)); }, ImageKind::Iso9660, 131072, ""},
    {"RandomBytes", [] { return randomBytes(200000, 3); }, ImageKind::NotRecognised, 0, "byte 32,768"},
    // Raw 2352-byte CD sectors: the descriptor lies at 16 × 2352 + 16, not at 32,768.
    {"RawSectors",
     [] {
         // 40 raw sectors make 94,080 bytes, so byte 32,768 exists but holds zeros. The image is
         // turned down for what stands there and not for being too short.
         std::string image(40 * 2352, '\0');
         image.replace(16 * 2352 + 16, SectorBytes, madeImage(64).substr(DescriptorAt, SectorBytes));
         return image;
     },
     ImageKind::NotRecognised, 0, "byte 32,768"},
    // UDF alone, but the data ends before its anchor at sector 256: a UDF volume short of that anchor.
    {"UdfEndingBeforeItsAnchor",
     [] {
         // The sequence fills sectors 16 to 18 and no CD001 descriptor is present. With only 100
         // sectors the anchor cannot be reached, so the size expected is the least that would hold
         // it: 257 × 2048 = 526,336 bytes.
         std::string image(DescriptorAt, '\0');
         image += descriptor(0, "BEA01") + descriptor(0, "NSR03") + descriptor(0, "TEA01");
         image.resize(100 * SectorBytes);
         return image;
     },
     ImageKind::Udf, 257 * 2048, ""},
    {"UdfWithoutAnAnchor",
     [] {
         std::string image(DescriptorAt, '\0');
         image += descriptor(0, "BEA01") + descriptor(0, "NSR03") + descriptor(0, "TEA01");
         // 300 sectors do take in sector 256, and it is all zeros. The anchor is therefore absent
         // and not cut off, which changes the answer from a short volume to content not
         // recognised.
         image.resize(300 * SectorBytes);
         return image;
     },
     ImageKind::NotRecognised, 0, "UDF volume without an anchor"},
    {"UdfSequenceWithoutNsr",
     [] {
         std::string image(DescriptorAt, '\0');
         // The opening and closing descriptors are there with no NSR between them. The 300 sectors
         // again rule out missing data as the cause.
         image += descriptor(0, "BEA01") + descriptor(0, "TEA01");
         image.resize(300 * SectorBytes);
         return image;
     },
     ImageKind::NotRecognised, 0, "names no UDF volume"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DescriptorFields, ::testing::ValuesIn(fieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageCheck, LabelShowsOnlyPrintableCharactersWithoutPadding) {
    // Escape and bell are control characters a terminal would act on, so each is shown as "?". The
    // "[2J" after the escape is printable and stays.
    std::string label = "EVIL\x1b[2J\x07";
    // Appended on their own because a string built from a plain literal stops at its first zero
    // byte. These zeros count as padding and must vanish from the end of the label.
    label += std::string(3, '\0');
    const ImageInfo info = inspectWhole(madeImage(64, 2048, label));
    ASSERT_EQ(info.kind, ImageKind::Iso9660) << info.reason;
    EXPECT_EQ(info.volumeId, "EVIL?[2J?");
    const ImageInfo unlabelled = inspectWhole(madeImage(64, 2048, ""));
    EXPECT_EQ(imageDescription(unlabelled), "ISO 9660 image without a volume label");
}

TEST(ImageCheck, UdfRecognitionSequenceAfterTheSetIsNoticed) {
    const std::string sequence = descriptor(0, "BEA01") + descriptor(0, "NSR02") + descriptor(0, "TEA01");
    std::string image = madeImage(64);
    // Sector 18 comes right after the terminator in sector 17. The sequence overwrites filler of
    // the same length, so the declared size still fits the file.
    image.replace(18 * SectorBytes, sequence.size(), sequence);
    const ImageInfo info = inspectWhole(image);
    ASSERT_EQ(info.kind, ImageKind::Iso9660) << info.reason;
    EXPECT_TRUE(info.udf);
    EXPECT_EQ(imageDescription(info), "ISO 9660/UDF image \"MADE\"");

    // NSR without the BEA01 that opens the extended area is no UDF sequence.
    std::string loose = madeImage(64);
    loose.replace(18 * SectorBytes, SectorBytes, descriptor(0, "NSR02"));
    EXPECT_FALSE(inspectWhole(loose).udf);
}

// ---- Across part boundaries ----

struct SplitCase {
    const char* name;
    std::vector<std::size_t> cuts;
};

class SplitParts : public ::testing::TestWithParam<SplitCase> {};

// Fields that straddle a cut have to be put together from several files. The label and the 64 ×
// 2048 = 131,072 bytes must come out just as they would from one file.
TEST_P(SplitParts, ReadTheSameAsTheWholeImage) {
    const std::string image = madeImage(64, 2048, "SPLIT");
    TempDir dir;
    const ImageInfo info = inspectImage(writeParts(dir, image, GetParam().cuts));
    ASSERT_EQ(info.kind, ImageKind::Iso9660) << info.reason;
    EXPECT_EQ(info.volumeId, "SPLIT");
    EXPECT_EQ(info.declaredSize, 131072);
}

// A first cut at 0 makes an empty first part, and the repeated 1000 makes an empty third one. The
// cuts at 80, 81 and 82 bytes into the descriptor leave two parts of one byte each inside the size
// field.
INSTANTIATE_TEST_SUITE_P(Cuts, SplitParts,
                         ::testing::Values(SplitCase{"FirstPartSmallerThan32KiB", {20000}},
                                           SplitCase{"FirstPartEndsRightBeforeTheDescriptor", {DescriptorAt}},
                                           SplitCase{"CutInsideTheIdentifier", {DescriptorAt + 3}},
                                           SplitCase{"CutBetweenTheTwoHalvesOfTheSize", {DescriptorAt + 84}},
                                           SplitCase{"CutInsideTheTerminator",
                                                     {DescriptorAt + SectorBytes + 1}},
                                           SplitCase{"EmptyPartsAndOneByteParts",
                                                     {0, 1000, 1000, DescriptorAt + 80, DescriptorAt + 81,
                                                      DescriptorAt + 82, 40000}},
                                           SplitCase{"ManySmallParts",
                                                     [] {
                                                         std::vector<std::size_t> cuts;
                                                         // Cuts from 512 to 39,936 make 78, and so 79 parts.
                                                         // Each descriptor sector is spread over four of
                                                         // them.
                                                         for (std::size_t at = 512; at < 40000; at += 512)
                                                             cuts.push_back(at);
                                                         return cuts;
                                                     }()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every file is measured, since marks at the image's end are looked for where the data ends; only the files
// holding the bytes read are opened, one at a time.
TEST(ImageCheck, MeasuresEveryPartButOpensOnlyThoseItReads) {
    TempDir dir;
    // The descriptors lie well before byte 100,000, so the first part alone holds what is read and
    // the count of opened files stays at 1.
    auto files = writeParts(dir, madeImage(64), {100000, 110000});
    const ImageInfo info = inspectImage(files);
    ASSERT_EQ(info.kind, ImageKind::Iso9660) << info.reason;
    EXPECT_EQ(info.dataBytes, 131072);
    EXPECT_EQ(info.reads.filesOpened, 1u);

    // Nothing would have to be read from this fourth file, but its size cannot be measured, so the
    // whole answer becomes Unreadable.
    files.push_back(dir.file("gone"));
    const ImageInfo missing = inspectImage(files);
    EXPECT_EQ(missing.kind, ImageKind::Unreadable);
    EXPECT_THAT(missing.reason, HasSubstr(dir.file("gone") + ": No such file"));
}

TEST(ImageCheck, AFileThatCannotBeReadIsNamed) {
    TempDir dir;
    // The cut at 10,000 puts the descriptor into the second part, so the first file alone cannot
    // answer.
    const auto parts = writeParts(dir, madeImage(64), {10000});
    // Both lists end with the entry that fails, a missing file in one and a folder in the other,
    // so files.back() is the name to expect in the reason.
    for (const std::vector<std::string>& files : {std::vector<std::string>{parts[0], dir.file("gone")},
                                                  std::vector<std::string>{dir.path().string()}}) {
        const ImageInfo info = inspectImage(files);
        ASSERT_EQ(info.kind, ImageKind::Unreadable);
        EXPECT_THAT(info.reason, HasSubstr(files.back() + ": "));
        EXPECT_EQ(imageVerdictText(info, 0, ","), info.reason);
    }
    EXPECT_THAT(inspectImage({dir.file("gone")}).reason, HasSubstr("No such file"));
    EXPECT_THAT(inspectImage({dir.path().string()}).reason, HasSubstr("not a regular file"));
}

TEST(ImageCheck, TheLargestEndWinsAndTheFirstUnreachedStructureIsNamed) {
    ImageInfo info;
    info.kind = ImageKind::Iso9660;
    info.volumeId = "X";
    // Filled in by hand, so the verdicts are tested without an image. The volume ends at 1000,
    // both partitions run from 1000 to 3000, and the backup header ends last at 3512: with 400
    // bytes held, 3112 are missing.
    info.ends = {{EndSource::Iso9660Volume, 0, 0, 1000, false, false},
                 {EndSource::MbrPartition, 2, 1000, 3000, false, false},
                 {EndSource::GptPartition, 2, 1000, 3000, false, false},
                 {EndSource::GptBackupHeader, 0, 3000, 3512, false, true}};
    EXPECT_EQ(missingBytes(info, 400), 3112);
    EXPECT_EQ(missingBytes(info, 3512), std::nullopt);
    EXPECT_EQ(missingBytes(info, 5000), std::nullopt);
    // Byte 2,000 lies past the ISO 9660 volume and inside the partitions. So cutAt names a
    // partition, while setBy still names the backup header, whose end sets the size.
    const ImageVerdict inside = judgeImage(info, 2000);
    EXPECT_EQ(inside.state, Completeness::Short);
    EXPECT_EQ(inside.setBy.source, EndSource::GptBackupHeader);
    ASSERT_TRUE(inside.cutAt);
    EXPECT_EQ(endSourceName(*inside.cutAt), "GPT partition 2") << "of two that end together, GPT is named";
    EXPECT_EQ(verdictText(inside, ","), "ISO 9660 image \"X\", declares 3,512 bytes (end of the GPT backup "
                                        "header): short by 1,512 bytes, it ends inside GPT partition 2");
    // With exactly 1,000 bytes held, not even the first byte of the partition is there, so the
    // text says "before" and not "inside".
    EXPECT_EQ(
        verdictText(judgeImage(info, 1000), ","),
        "ISO 9660 image \"X\", declares 3,512 bytes (end of the GPT backup header): short by 2,512 bytes, it "
        "ends before GPT partition 2");
    EXPECT_EQ(verdictText(judgeImage(info, 3512), ","),
              "ISO 9660 image \"X\", 3,512 bytes (backup header found at the end): complete");
    // The length is right, but the header is not found at byte 3,000 where it belongs. A full
    // count of bytes alone must not make the image complete.
    info.missingMarks.push_back({EndSource::GptBackupHeader, 3000});
    info.ends.back().found = false;
    EXPECT_EQ(
        verdictText(judgeImage(info, 3512), ","),
        "ISO 9660 image \"X\", 3,512 bytes, but its GPT backup header is not at byte 3,000: not complete");
    // The ends above are still filled in, yet they must be ignored for content not recognised:
    // even with 0 bytes held, no missing count is given.
    info.kind = ImageKind::NotRecognised;
    info.reason = "why";
    EXPECT_EQ(missingBytes(info, 0), std::nullopt);
    EXPECT_EQ(verdictText(judgeImage(info, 0), ","),
              "content not recognised (why): whether it is complete was not checked");
    EXPECT_TRUE(joinsUnasked(judgeImage(info, 0)));
    // Content not recognised where the names claim a disc image is no image as claimed.
    ImageVerdict named = judgeImage(info, 0);
    // Content and size are the same as before; the claim made by the name is enough to turn
    // joinsUnasked to false.
    named.namedAsImage = true;
    EXPECT_FALSE(joinsUnasked(named));
    EXPECT_THAT(verdictConsequence(named, "parts"), HasSubstr("its name says it is a disc image"));
}

// ---- Images made by the system's own tools ----

struct ToolCase {
    const char* name;
    std::vector<std::string> command; // "OUT" and "IN" stand for the image and the content folder
    bool udf;
};

class ToolImages : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolImages, DeclareTheirSizeAndTheirLastPartsAreMissedWhenCutOff) {
    TempDir dir;
    fs::create_directories(dir / "content" / "docs");
    writeFile(dir / "content" / "readme.txt", "Split into parts.\n");
    // This 1 MiB of content makes the volume larger than 1 << 20, as checked below, and leaves the
    // later parts with real data to lose.
    writeFile(dir / "content" / "docs" / "data.bin", randomBytes(1 << 20, 11));
    const fs::path iso = dir / "made.iso";
    std::vector<std::string> command = GetParam().command;
    // The command holds placeholders because the temporary folder is known only once the test
    // runs.
    for (auto& arg : command)
        arg = arg == "OUT" ? iso.string() : arg == "IN" ? (dir / "content").string() : arg;
    if (runTool(command) != 0)
        GTEST_SKIP() << command[0] << " is not available (scripts/install-deps.sh installs it)";
    const std::string image = readFile(iso);

    const ImageInfo whole = inspectImage({iso.string()});
    ASSERT_EQ(whole.kind, ImageKind::Iso9660) << whole.reason;
    EXPECT_EQ(whole.volumeId, "VELKOR_TEST");
    EXPECT_EQ(whole.udf, GetParam().udf);
    EXPECT_GT(whole.declaredSize, 1 << 20);
    // The file may carry padding after the end of the volume, so the declared size may be smaller
    // than the file but never larger.
    EXPECT_LE(whole.declaredSize, static_cast<std::int64_t>(image.size()));
    EXPECT_EQ(missingBytes(whole, static_cast<std::int64_t>(image.size())), std::nullopt);

    // Ten parts with the first under 32 KiB, then the last two left out.
    std::vector<std::size_t> cuts{30000};
    // The first cut and eight more give ten parts. As 30,000 is below 32,768, the first descriptor
    // starts in the second part. The division rounds down, so the last part takes up to 8 bytes
    // more than its neighbours.
    for (std::size_t n = 1; n < 9; ++n)
        cuts.push_back(30000 + n * ((image.size() - 30000) / 9));
    TempDir parts;
    auto files = writeParts(parts, image, cuts);
    // Only the tail is dropped. The descriptors near the start remain, so the set must still
    // declare the full size.
    files.resize(8);
    std::int64_t held = 0;
    for (const auto& file : files)
        held += static_cast<std::int64_t>(fs::file_size(file));
    const ImageInfo cut = inspectImage(files);
    ASSERT_EQ(cut.kind, ImageKind::Iso9660) << cut.reason;
    EXPECT_EQ(cut.declaredSize, whole.declaredSize);
    // The shortfall is counted up to the declared end and not to the length of the tool's file, so
    // lost padding is not reported as missing.
    EXPECT_EQ(missingBytes(cut, held), whole.declaredSize - held);
}

// The label given with -V is the volumeId the test expects. Joliet adds a further volume
// descriptor but no UDF, so udf stays false there; only the bridge image carries both file
// systems.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolImages,
    ::testing::Values(
        ToolCase{"Xorriso",
                 {"xorriso", "-as", "mkisofs", "-quiet", "-V", "VELKOR_TEST", "-o", "OUT", "IN"},
                 false},
        ToolCase{"XorrisoJoliet",
                 {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-r", "-V", "VELKOR_TEST", "-o", "OUT", "IN"},
                 false},
        ToolCase{"GenisoimageUdfBridge",
                 {"genisoimage", "-quiet", "-udf", "-V", "VELKOR_TEST", "-o", "OUT", "IN"},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });
