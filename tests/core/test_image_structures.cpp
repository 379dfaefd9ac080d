// The structures that say where an image ends, put together by hand and then broken one field at a time:
// each value is believed only once checked, no image makes the check read past its bound or hold more than
// one descriptor, and a check that cannot open its files says so.
#include "core/base/text_format.h"
#include "core/image/image_check.h"
#include "crafted_images.h"
#include "image_verdicts.h"
#include "temp_dir.h"
#include "wait_until.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velkor;
using namespace velkor::testing;
namespace crafted = velkor::crafted;
using ::testing::HasSubstr;

namespace {

// With 340 blocks of 2,048 bytes this comes to 696,320, the size spelled out in the expected
// verdicts below; changing the crafted image's length means changing those texts too.
constexpr std::int64_t EverythingBytes = crafted::EverythingBlocks * crafted::Block;

// The check takes paths, so the bytes go through a file first. The bound on bytes read is asserted
// here, which makes each image inspected through this helper, broken or not, a test of that bound
// as well.
ImageInfo inspectBytes(const std::string& image) {
    TempDir dir;
    writeFile(dir / "image.iso", image);
    const ImageInfo info = inspectImage({dir.file("image.iso")});
    EXPECT_LE(info.reads.bytesRead, MaxCheckReadBytes);
    return info;
}

// All four values must match exactly. Offsets are in bytes and `end` is the first byte after the
// structure: GPT sectors 1200 to 1279 are expected as 614,400 to 655,360, because 1,280 * 512 =
// 655,360. Structures that have no number of their own are looked up with 0.
bool hasEnd(const ImageInfo& info, EndSource source, unsigned number, std::int64_t start, std::int64_t end) {
    return std::any_of(info.ends.begin(), info.ends.end(), [&](const DeclaredEnd& e) {
        return e.source == source && e.number == number && e.start == start && e.end == end;
    });
}

} // namespace

TEST(ImageStructures, EveryStructureOfOneImageIsReadAndTheEndIsProven) {
    const ImageInfo info = inspectBytes(crafted::everything());
    ASSERT_EQ(info.kind, ImageKind::Iso9660) << info.reason;
    EXPECT_TRUE(info.udf && info.mbr && info.gpt && info.appleMap);
    EXPECT_TRUE(hasEnd(info, EndSource::Iso9660Volume, 0, 0, 614400));
    // El Torito gives the start in 2,048-byte blocks but the length in 512-byte sectors, hence the
    // two factors: block 30 and 4 sectors mean bytes 61,440 to 63,488.
    EXPECT_TRUE(hasEnd(info, EndSource::ElToritoImage, 1, 30 * 2048, 30 * 2048 + 4 * 512));
    EXPECT_TRUE(hasEnd(info, EndSource::ElToritoImage, 2, 614400, 614400 + 40 * 512));
    EXPECT_TRUE(hasEnd(info, EndSource::ApplePartition, 3, 614400, 655360));
    EXPECT_TRUE(hasEnd(info, EndSource::MbrPartition, 2, 614400, 655360));
    EXPECT_TRUE(hasEnd(info, EndSource::GptPartition, 2, 614400, 655360));
    EXPECT_TRUE(hasEnd(info, EndSource::UdfPartition, 0, 257 * 2048, 297 * 2048));
    EXPECT_TRUE(hasEnd(info, EndSource::UdfDescriptors, 2, 48 * 2048, 64 * 2048));
    EXPECT_TRUE(hasEnd(info, EndSource::UdfClosingAnchor, 0, 339 * 2048, EverythingBytes));
    // The backup header takes only the last 512 bytes of block 339, from byte 695,808 on, while
    // the closing anchor sits at the start of the same block. Both therefore end at the same byte,
    // and the verdict below names the backup header.
    EXPECT_TRUE(hasEnd(info, EndSource::GptBackupHeader, 0, EverythingBytes - 512, EverythingBytes));
    EXPECT_EQ(info.declaredSize, EverythingBytes);
    EXPECT_EQ(
        verdictText(judgeImage(info, EverythingBytes), ","),
        "ISO 9660/UDF image \"EVERYTHING\" with MBR, GPT and an Apple partition map, 696,320 bytes (backup "
        "header found at the end): complete");
    // The same findings are judged again as if only 614,400 bytes were there, without a second
    // reading. That is the end of the ISO 9660 volume, so 696,320 - 614,400 = 81,920 bytes are
    // missing. The second boot image and three partitions all start at that byte, and the boot
    // image is the one expected to be named.
    EXPECT_EQ(
        verdictText(judgeImage(info, 614400), ","),
        "ISO 9660/UDF image \"EVERYTHING\" with MBR, GPT and an Apple partition map, declares 696,320 bytes "
        "(end of the GPT backup header): short by 81,920 bytes, it ends before El Torito boot image 2");
}

// ---- One field broken at a time ----

struct BrokenCase {
    const char* name;
    // Changes the intact image in place. It runs inside the test, on a fresh copy for each case,
    // so cases cannot affect one another.
    std::function<void(std::string&)> breakIt;
    // What the verdict on the whole image must hold.
    const char* verdictPart;
    // A further condition on the findings, for what the verdict text does not show. Cases that
    // leave it out get this default, which accepts anything.
    std::function<bool(const ImageInfo&)> holds = [](const ImageInfo&) { return true; };
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `BrokenCase`. Without it a failing case would be printed as raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.name;
}

class BrokenFields : public ::testing::TestWithParam<BrokenCase> {};

// The verdict is asked for the size the check itself measured, so a shortfall in a case comes from
// what the broken field declares and not from a cut. A broken field must also leave the image
// recognised: an unreadable one ends the test at once.
TEST_P(BrokenFields, AreNotBelievedOrAreSaid) {
    std::string image = crafted::everything();
    GetParam().breakIt(image);
    const ImageInfo info = inspectBytes(image);
    ASSERT_NE(info.kind, ImageKind::Unreadable) << info.reason;
    EXPECT_THAT(verdictText(judgeImage(info, info.dataBytes), ","), HasSubstr(GetParam().verdictPart));
    EXPECT_TRUE(GetParam().holds(info));
}

namespace {

// The GPT of everything(), rewritten with one change; CRCs made right again.
std::function<void(std::string&)> gptWith(const std::function<void(crafted::GptLayout&)>& change) {
    // `change` is captured by copy because the parameter refers to a temporary that is gone by the
    // time a test calls the returned function.
    return [change](std::string& image) {
        crafted::GptLayout gpt;
        // Sectors are 512 bytes here, four to a block, so this is 340 * 4 - 1 = 1,359, the last
        // sector of the image.
        gpt.backupLba = crafted::EverythingBlocks * 4 - 1;
        gpt.entryCount = 4;
        gpt.entriesLba = 32;
        // First and last sector, both included. The first partition ends where the ISO 9660 volume
        // does (1,200 * 512 = 614,400), and the second covers the 80 sectors after it.
        gpt.partitions = {{64, 1199}, {1200, 1279}};
        // Runs after the defaults are set, so a case states only what differs from the intact GPT.
        change(gpt);
        // Nothing of the old backup header may be left to find.
        std::fill(image.end() - 512, image.end(), '\0');
        crafted::putGpt(image, gpt);
        // Only ever grows the image, filling with zeros: the shortfalls in the expected verdicts
        // are counted from at least the original 696,320 bytes.
        image.resize(std::max<std::size_t>(image.size(), EverythingBytes));
    };
}

// The primary GPT header of everything() with one field changed, its CRC made right again.
std::function<void(std::string&)> gptHeaderWith(std::size_t field, std::uint64_t value, int width) {
    // `field` is an offset within the header, which starts at byte 512. With the CRC made right
    // again, the checksum no longer gives the change away, and the check has to judge the value
    // itself.
    return [=](std::string& image) {
        // The width has to be that of the field. Eight bytes written to the four-byte header size
        // at offset 12 would run into the CRC at offset 16.
        if (width == 8)
            crafted::put64le(image, 512 + field, value);
        else
            crafted::put32le(image, 512 + field, static_cast<std::uint32_t>(value));
        // The GPT CRC is defined over the header with its own field set to zero, so the old value
        // has to be cleared before the 92 bytes are summed.
        crafted::put32le(image, 512 + 16, 0);
        crafted::put32le(image, 512 + 16, crafted::crc32(std::string_view(image).substr(512, 92)));
    };
}

// Writes the UDF structures over those already in the image, leaving the rest and the image's size
// alone. As in `gptWith`, the change is copied and runs after the defaults.
std::function<void(std::string&)> udfWith(const std::function<void(crafted::UdfLayout&)>& change) {
    return [change](std::string& image) {
        crafted::UdfLayout udf;
        // The partition starts at block 257, so 40 blocks end at 297. The case that makes it 1,000
        // blocks long expects the closing anchor in block 1,257 at the earliest, which gives 1,258
        // * 2,048 = 2,576,384 bytes.
        udf.partitionLength = 40;
        udf.closingAnchor = crafted::EverythingBlocks - 1;
        change(udf);
        crafted::putUdf(image, udf);
    };
}

// A header that is not believed must leave nothing behind: neither the flag nor an end taken from
// it, since a single leftover end could still raise the declared size.
bool noGpt(const ImageInfo& info) {
    return !info.gpt && std::none_of(info.ends.begin(), info.ends.end(), [](const DeclaredEnd& end) {
        return end.source == EndSource::GptBackupHeader || end.source == EndSource::GptPartition;
    });
}

// Also true when no ends were found at all. Some cases therefore test a flag such as `info.gpt`
// beside it, to tell a believed header with rejected entries from a GPT rejected as a whole.
bool noneFrom(const ImageInfo& info, EndSource source) {
    return std::none_of(info.ends.begin(), info.ends.end(),
                        [source](const DeclaredEnd& end) { return end.source == source; });
}

} // namespace

// Each row holds a name, the change, a part of the expected verdict and, where needed, a condition
// on the findings. Several structures vouch for the same end, so when one is rejected another
// takes over: without the GPT, the verdict rests on the UDF closing anchor.
const BrokenCase brokenCases[] = {
    // GPT
    {"GptHeaderCrcWrong", [](std::string& image) { image[512 + 16] ^= 1; },
     "696,320 bytes (closing anchor found at the end): complete", noGpt},
    {"GptBackupBeyondWhatASectorNumberMayMean", gptHeaderWith(32, std::uint64_t(1) << 41, 8), "complete",
     noGpt},
    {"GptBackupBeforeItsPartitions", gptHeaderWith(32, 1000, 8), "complete", noGpt},
    {"GptHeaderSizeLargerThanASector", gptHeaderWith(12, 600, 4), "complete", noGpt},
    {"GptBackupFarAwayButSane", gptWith([](auto& gpt) {
         // The header would end at (2^30 + 1) * 512 = 549,755,814,400 bytes. Without a backup
         // written there the image keeps its 696,320 bytes, and the difference is the expected
         // shortfall.
         gpt.backupLba = std::uint64_t(1) << 30;
         gpt.withBackup = false;
     }),
     "declares 549,755,814,400 bytes (end of the GPT backup header): short by 549,755,118,080 bytes, it ends "
     "before the GPT backup header"},
    // Its entries' end wraps around to a small number: no reading at the sector it names.
    {"GptEntriesAtTheLastSectorNumberThereIs", gptHeaderWith(72, ~std::uint64_t(0), 8), "complete", noGpt},
    {"GptMillionEntries", gptHeaderWith(80, 1000000, 4), "complete", noGpt},
    {"GptEntriesLargerThanTheCheckReads", gptWith([](auto& gpt) {
         // At the usual 128 bytes each, 4,096 entries take 1,024 sectors. From sector 32 they
         // would overwrite most of the image, so they go to sector 1,400, past its original 1,360
         // sectors. The header alone still declares an end, although no partition is taken from
         // it.
         gpt.entryCount = 4096;
         gpt.entriesLba = 1400;
         gpt.backupLba = 300000;
         gpt.withBackup = false;
     }),
     "(end of the GPT backup header): short by",
     [](const ImageInfo& info) { return info.gpt && noneFrom(info, EndSource::GptPartition); }},
    {"GptEntriesCrcWrong", [](std::string& image) { image[32 * 512 + 40] ^= 1; },
     "696,320 bytes (backup header found at the end): complete",
     [](const ImageInfo& info) { return info.gpt && noneFrom(info, EndSource::GptPartition); }},
    {"GptPartitionPastTheUsableSectors", gptWith([](auto& gpt) {
         // Ends directly before the backup header in sector 1,359, beyond the range the header
         // allows for partitions. Only this entry is to be dropped; the GPT itself stays believed
         // and still proves the end.
         gpt.partitions.push_back({1300, 1358});
     }),
     "(backup header found at the end): complete",
     [](const ImageInfo& info) {
         return std::none_of(info.ends.begin(), info.ends.end(), [](const DeclaredEnd& end) {
             return end.source == EndSource::GptPartition && end.number == 3;
         });
     }},
    {"GptBackupHeaderNotThere", [](std::string& image) { std::fill(image.end() - 512, image.end(), '\0'); },
     "696,320 bytes, but its GPT backup header is not at byte 695,808: not complete"},
    {"GptBackupHeaderOfAnotherDisk",
     [](std::string& image) {
         // Offset 60 lies within the disk GUID, so the header stays well formed but no longer
         // belongs to the primary one.
         image[image.size() - 512 + 60] ^= 1;
         // Its own CRC made right: a header, but not this GPT's.
         const std::size_t at = image.size() - 512;
         for (int i = 0; i < 4; ++i)
             image[at + 16 + i] = 0;
         crafted::put32le(image, at + 16, crafted::crc32(std::string_view(image).substr(at, 92)));
     },
     "but its GPT backup header is not at byte 695,808: not complete"},
    // MBR
    {"MbrBootFlagNeitherZeroNor80", [](std::string& image) { image[446 + 16] = 0x7F; },
     "ISO 9660/UDF image \"EVERYTHING\" with GPT and an Apple partition map, 696,320 bytes",
     [](const ImageInfo& info) { return !info.mbr && noneFrom(info, EndSource::MbrPartition); }},
    {"MbrLargestCountMeansNoSize",
     [](std::string& image) { crafted::putMbrEntry(image, 2, 0x80, 0x83, 0, 0xFFFFFFFFu); },
     "(backup header found at the end): complete",
     [](const ImageInfo& info) { return info.declaredSize == EverythingBytes; }},
    {"MbrPartitionPastEverything",
     [](std::string& image) { crafted::putMbrEntry(image, 2, 0x00, 0x83, 1400, 2048); },
     "declares 1,765,376 bytes (end of MBR partition 3): short by 1,069,056 bytes, it ends before MBR "
     "partition 3"},
    {"MbrWithoutSignature", [](std::string& image) { image[510] = 0; }, "with GPT and an Apple partition map",
     [](const ImageInfo& info) { return !info.mbr; }},
    // Apple partition map
    {"AppleBlockSizeNotAPowerOfTwo", [](std::string& image) { crafted::put16be(image, 2, 3000); },
     "with MBR and GPT,", [](const ImageInfo& info) { return !info.appleMap; }},
    {"AppleMapCountInTheMillions", [](std::string& image) { crafted::put32be(image, 2048 + 4, 1000000); },
     "(backup header found at the end): complete",
     [](const ImageInfo& info) { return info.appleMap && !noneFrom(info, EndSource::ApplePartition); }},
    {"ApplePartitionPastEverything", [](std::string& image) { crafted::put32be(image, 3 * 2048 + 12, 1000); },
     "declares 2,662,400 bytes (end of Apple partition 3): short by 1,966,080 bytes"},
    // El Torito
    {"ElToritoCatalogOutsideTheVolume",
     [](std::string& image) { crafted::put32le(image, 17 * 2048 + 71, 500); }, "complete",
     [](const ImageInfo& info) { return noneFrom(info, EndSource::ElToritoImage); }},
    {"ElToritoValidationChecksumWrong", [](std::string& image) { image[22 * 2048 + 28] ^= 1; }, "complete",
     [](const ImageInfo& info) { return noneFrom(info, EndSource::ElToritoImage); }},
    {"ElToritoFloppyPastEverything",
     [](std::string& image) {
         // The second entry is a 1.44 MB floppy image (media type 2) at block 320. Its size
         // follows from the media type and not from its sector count of 1: 320 * 2,048 + 1,474,560
         // = 2,129,920 bytes. It starts at byte 655,360, still within the image, so the image ends
         // inside it.
         crafted::putBootCatalog(image, 22, {{0, 4, 30}, {2, 1, 320}});
     },
     "declares 2,129,920 bytes (end of El Torito boot image 2): short by 1,433,600 bytes, it ends inside El "
     "Torito "
     "boot image 2"},
    {"ElToritoSectionCountInTheThousands",
     [](std::string& image) { crafted::put16le(image, 22 * 2048 + 66, 60000); }, "complete"},
    // UDF
    // Read up to its terminator; its length is what the image declares, and the closing anchor follows it.
    {"UdfSequenceAGibibyteLong", udfWith([](auto& udf) { udf.mainBlocks = 1 << 19; }),
     "declares at least 1,073,809,408 bytes (end of the UDF closing anchor): short by at least 1,073,113,088 "
     "bytes, "
     "it ends inside the UDF main volume descriptor sequence"},
    {"UdfPartitionPastBlockNumbers", udfWith([](auto& udf) { udf.partitionStart = 0xFFFFFFF0u; }), "complete",
     [](const ImageInfo& info) { return noneFrom(info, EndSource::UdfPartition); }},
    {"UdfAnchorChecksumWrong", [](std::string& image) { image[256 * 2048 + 4] ^= 1; },
     "(backup header found at the end): complete",
     [](const ImageInfo& info) { return noneFrom(info, EndSource::UdfPartition); }},
    {"UdfAnchorCrcWrong", [](std::string& image) { image[256 * 2048 + 100] ^= 1; },
     "(backup header found at the end): complete",
     [](const ImageInfo& info) { return noneFrom(info, EndSource::UdfPartition); }},
    {"UdfClosingAnchorOfAnotherVolume",
     [](std::string& image) {
         crafted::UdfLayout other;
         // An anchor in the right place that points to a main sequence at block 100, unlike the
         // anchor at block 256. The two have to agree before the last one counts as closing this
         // volume.
         other.mainAt = 100;
         crafted::putUdfAnchor(image, crafted::EverythingBlocks - 1, other);
     },
     "but no UDF closing anchor ends it: not complete"},
    {"UdfPartitionPastEverything", udfWith([](auto& udf) { udf.partitionLength = 1000; }),
     "declares at least 2,576,384 bytes (end of the UDF closing anchor): short by at least 1,880,064 bytes, "
     "it ends "
     "inside the UDF partition"},
};

// GoogleTest builds the test names from the case names, so these have to be unique and contain
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenFields, ::testing::ValuesIn(brokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Descriptors ----

namespace {

// Runs `check` in a child process whose descriptors are limited to those open now plus `more`; its answer
// (0 when it held), or -1 when the child did not end normally.
int withDescriptorsLimited(int more, const std::function<bool()>& check) {
    // The limit is lowered in a child because it holds for a whole process, and an unprivileged
    // one cannot raise its hard limit again. The child leaves through `_exit`, so no destructors
    // or exit handlers of the copied test process run. It answers 1 when the check did not hold
    // and 2 when the limit could not be set.
    const pid_t child = ::fork();
    if (child == 0) {
        // `dup` returns the lowest free number, which is what the limit has to be counted from.
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        // The limit is one above the highest number allowed. If 3 is the lowest free, `more` = 1
        // gives a limit of 4, so only descriptor 3 can be opened; `more` = 0 leaves none.
        const rlimit limit{rlim_t(lowestFree + more), rlim_t(lowestFree + more)};
        if (lowestFree < 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    if (child < 0)
        return -1;
    const int status = waitForChild(child);
    // A child ended by a signal has no exit status, and -1 keeps a crash from passing for an
    // answer.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// With Debian's limit of 1,024 descriptors, a set of more than a thousand tiny parts once made the check
// run out of them and say nothing, so that a short image was joined. It holds one at a time now.
TEST(ImageCheckDescriptors, ThousandsOfEmptyPartsAndHalfAnImageTakeOneDescriptor) {
    TempDir dir;
    const std::string image = crafted::isoVolume(400);
    std::vector<std::string> files;
    for (int n = 0; n < 1100; ++n) {
        files.push_back(dir.file("part" + std::to_string(n)));
        // Odd parts are empty and even ones hold one byte each: part 0 has byte 0, part 1098 has
        // byte 549. Together they make up the first 550 bytes.
        writeFile(files.back(), n % 2 ? "" : std::string(1, image[std::size_t(n / 2)]));
    }
    files.push_back(dir.file("rest"));
    // Goes on at byte 550, where the small parts stop, up to the middle of the image. The parts
    // then add up to exactly `image.size() / 2` bytes, which the missing count below relies on.
    writeFile(files.back(), image.substr(550, image.size() / 2 - 550));
    const auto halfShort = [&files, &image] {
        const ImageVerdict verdict = checkImage(files);
        return verdict.state == Completeness::Short &&
               verdict.missingBytes == std::int64_t(image.size() - image.size() / 2);
    };
    // Run without a limit first, so that a failure of the limited run alone points to the
    // descriptors.
    EXPECT_TRUE(halfShort());
    EXPECT_EQ(withDescriptorsLimited(1, halfShort), 0) << "one descriptor is all the check may hold";
    const ImageInfo info = inspectImage(files);
    // Shows that the tiny parts really were opened, one after another, and not skipped: the first
    // 512-byte sector alone is spread over 512 of them.
    EXPECT_GT(info.reads.filesOpened, 500u);
}

TEST(ImageCheckDescriptors, ACheckThatCannotOpenItsFilesSaysSo) {
    TempDir dir;
    writeFile(dir / "image.iso", crafted::isoVolume(100));
    const std::string path = dir.file("image.iso");
    // The file is written before this call, as the child can open nothing more. All conditions are
    // folded into one answer, so a failure here does not tell which of them did not hold.
    EXPECT_EQ(withDescriptorsLimited(0,
                                     [&path] {
                                         const ImageVerdict verdict = checkImage({path});
                                         return verdict.state == Completeness::CannotCheck &&
                                                verdict.reason == path + ": Too many open files" &&
                                                verdictConsequence(verdict, "parts") ==
                                                    "whether it is complete cannot be told" &&
                                                !joinsUnasked(verdict);
                                     }),
              0);
}

TEST(ImageCheckDescriptors, AFileChangedSinceItWasMeasuredIsNamed) {
    // A pipe where a part was: refused when measured, never waited on.
    TempDir dir;
    // Opening a pipe for reading normally blocks until something opens it for writing, which
    // nothing does here. A check that opened the path before looking at its type would hang this
    // test.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    const ImageVerdict verdict = checkImage({dir.file("pipe")});
    EXPECT_EQ(verdict.state, Completeness::CannotCheck);
    EXPECT_EQ(verdict.reason, dir.file("pipe") + ": not a regular file");
}
