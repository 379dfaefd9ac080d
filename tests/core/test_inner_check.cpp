// The check of the lists and CRCs inside an image, fed the bytes in order as a join writes them: on
// images made at test time by xorriso (plain and hybrid, as Debian lays them out), zip and 7zz, over a
// tree whose md5sum.txt and sha256sum.txt md5sum and sha256sum wrote.
#include "core/verify/inner_check.h"

#include "as_nobody.h"
#include "core/join/thread_priority.h"
#include "run_tool.h"
#include "temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace velkor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using velkor::testing::randomBytes;
using velkor::testing::readFile;
using velkor::testing::runTool;
using velkor::testing::TempDir;
using velkor::testing::toolOutput;
using velkor::testing::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr const char* IsolinuxMbr = "/usr/lib/ISOLINUX/isohdpfx.bin";
constexpr const char* IsolinuxBin = "/usr/lib/ISOLINUX/isolinux.bin";
// The file the faults are put into, its bytes found in the image by their content.
constexpr const char* Target = "pool/main/t/target_1.0_all.deb";

enum class Kind { Iso, Zip, SevenZip };

struct ImageCase {
    const char* name;
    Kind kind;
    const char* lists; // the lists in the tree's root, "md5sum.txt sha256sum.txt", for an ISO image
    bool hybrid;       // isolinux's MBR, El Torito for BIOS and EFI, as Debian's images
    const char* listName;
    std::size_t unlisted;
};

void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.name;
}

// A tree as Debian's images hold one: packages in pool/, a name longer than Joliet's 64 characters, an
// empty file in .disk/, text in dists/.
fs::path makeTree(const fs::path& folder) {
    const fs::path tree = folder / "tree";
    for (int letter = 0; letter < 4; ++letter) {
        const fs::path dir = tree / "pool" / "main" / std::string(1, char('a' + letter));
        fs::create_directories(dir);
        for (int n = 0; n < 6; ++n)
            writeFile(dir / ("pkg" + std::to_string(n) + "_1.0_amd64.deb"),
                      randomBytes(1000 + 23000 * n + 777 * letter, 10 * letter + n));
    }
    fs::create_directories(tree / "pool" / "main" / "t");
    writeFile(tree / Target, randomBytes(200 * 1024, 99));
    fs::create_directories(tree / "pool" / "main" / "l");
    writeFile(tree / "pool/main/l" / (std::string(70, 'l') + "-l10n-sr-latn_7.4.7-1+deb12u1_all.deb"),
              randomBytes(5000, 7));
    fs::create_directories(tree / "dists" / "bookworm" / "main");
    writeFile(tree / "dists/bookworm/Release", "Origin: Debian\nSuite: stable\n");
    writeFile(tree / "dists/bookworm/main/Packages", "Package: apt\nVersion: 2.6.1\n");
    fs::create_directories(tree / ".disk");
    writeFile(tree / ".disk" / "base_installable", "");
    writeFile(tree / "README.txt", "Debian GNU/Linux\n");
    return tree;
}

// The list as debian-cd writes it; the boot loader is left out, as xorriso rewrites its boot-info table.
void writeList(const fs::path& tree, const std::string& name) {
    const std::string tool = name.starts_with("md5") ? "md5sum" : "sha256sum";
    ASSERT_EQ(
        runTool({"sh", "-c",
                 "cd '" + tree.string() + "' && find . -type f ! -name md5sum.txt ! -name sha256sum.txt " +
                     "! -path './isolinux/*' -exec " + tool + " {} + > " + name}),
        0);
}

std::size_t regularFiles(const fs::path& tree) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
        count += entry.is_regular_file();
    return count;
}

std::size_t lineCount(const fs::path& file) {
    const std::string text = readFile(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct Made {
    std::string bytes;
    std::size_t listed = 0; // the files the list (or the archive) vouches for
};

std::vector<std::string> isoCommand(const ImageCase& c, const fs::path& tree, const fs::path& out) {
    std::vector<std::string> command{"xorriso", "-as", "mkisofs", "-quiet", "-r", "-J", "-V", "VELKOR_INNER"};
    if (c.hybrid) {
        fs::create_directories(tree / "isolinux");
        fs::copy_file(IsolinuxBin, tree / "isolinux" / "isolinux.bin");
        fs::create_directories(tree / "boot" / "grub");
        writeFile(tree / "boot/grub/efi.img", randomBytes(1 << 20, 5));
        command.insert(command.end(), {"-isohybrid-mbr", IsolinuxMbr, "-b", "isolinux/isolinux.bin", "-c",
                                       "isolinux/boot.cat", "-no-emul-boot", "-boot-load-size", "4",
                                       "-boot-info-table", "-eltorito-alt-boot", "-e", "boot/grub/efi.img",
                                       "-no-emul-boot", "-isohybrid-gpt-basdat"});
    }
    command.insert(command.end(), {"-o", out.string(), tree.string()});
    return command;
}

// `edit` changes the tree after its lists are written, before the image is made.
Made makeImage(const ImageCase& c, const TempDir& dir,
               const std::function<void(const fs::path&)>& edit = {}) {
    const fs::path tree = makeTree(dir.path());
    const fs::path out = dir / "made";
    Made made;
    if (c.kind == Kind::Iso) {
        const auto command = isoCommand(c, tree, out);
        std::istringstream lists(c.lists);
        for (std::string list; lists >> list;)
            writeList(tree, list);
        made.listed = lineCount(tree / c.listName);
        if (edit)
            edit(tree);
        EXPECT_EQ(runTool(command), 0) << "xorriso (scripts/install-deps.sh test installs it)";
    } else if (c.kind == Kind::Zip) {
        made.listed = regularFiles(tree);
        // Packages stored, as zip -n leaves them; a comment at the end, bytes of the archive no entry's.
        EXPECT_EQ(runTool({"sh", "-c",
                           "cd '" + tree.string() + "' && echo 'made for a test' | zip -q -r -n .deb -z '" +
                               out.string() + ".zip' ."}),
                  0);
        fs::rename(out.string() + ".zip", out);
    } else {
        made.listed = regularFiles(tree);
        EXPECT_EQ(
            runTool({"sh", "-c",
                     "cd '" + tree.string() + "' && 7zz a -bso0 -bsp0 -mx=0 '" + out.string() + ".7z' ."}),
            0);
        fs::rename(out.string() + ".7z", out);
    }
    made.bytes = readFile(out);
    return made;
}

std::vector<std::int64_t> sizesAt(const std::string& bytes, std::vector<std::int64_t> cuts) {
    std::vector<std::int64_t> sizes;
    std::int64_t from = 0;
    cuts.push_back(static_cast<std::int64_t>(bytes.size()));
    for (const std::int64_t cut : cuts) {
        sizes.push_back(cut - from);
        from = cut;
    }
    return sizes;
}

// Four inputs of the same size, the last one taking what is left.
std::vector<std::int64_t> fourInputs(const std::string& bytes) {
    const auto quarter = static_cast<std::int64_t>(bytes.size() / 4);
    return sizesAt(bytes, {quarter, 2 * quarter, 3 * quarter});
}

// The check as a join drives it, in the join's blocks of 61,440 bytes; a 7z archive after the join.
InnerCheckResult checkBytes(Kind kind, const std::string& bytes, const std::vector<std::int64_t>& sizes,
                            const TempDir& dir, std::size_t block = 61440) {
    if (kind == Kind::SevenZip) {
        writeFile(dir / "joined", bytes);
        return checkImageFile(dir.file("joined"), sizes);
    }
    InnerCheck check(sizes);
    for (std::size_t at = 0; at < bytes.size(); at += block)
        check.feed(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                   std::min(block, bytes.size() - at));
    InnerCheckResult result;
    result.mismatch = check.finish();
    result.report = check.report();
    result.applies = check.applies();
    return result;
}

std::size_t targetOffset(const Made& made, const TempDir& dir) {
    const auto at = made.bytes.find(readFile(dir / "tree" / Target));
    EXPECT_NE(at, std::string::npos);
    return at;
}

// Where the last file's data ends in an ISO image, as xorriso reports the extents.
std::int64_t lastFileEnd(const fs::path& image) {
    const auto report = toolOutput(
        {"xorriso", "-indev", image.string(), "-find", "/", "-type", "f", "-exec", "report_lba", "--"});
    std::int64_t end = 0;
    std::istringstream lines(report.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        long long extent = 0, lba = 0, blocks = 0;
        if (std::sscanf(line.c_str(), "File data lba: %lld , %lld , %lld", &extent, &lba, &blocks) == 3)
            end = std::max<std::int64_t>(end, (lba + blocks) * 2048);
    }
    return end;
}

class InnerImages : public ::testing::TestWithParam<ImageCase> {};

TEST_P(InnerImages, WholeImageVerifiesEveryListedFile) {
    const ImageCase& c = GetParam();
    TempDir dir;
    const Made made = makeImage(c, dir);
    const InnerCheckResult result = checkBytes(c.kind, made.bytes, fourInputs(made.bytes), dir);
    EXPECT_FALSE(result.mismatch) << result.mismatch->fileInside << ": " << result.mismatch->reason;
    EXPECT_TRUE(result.applies);
    EXPECT_EQ(result.report.listName, c.listName);
    EXPECT_EQ(result.report.verified, made.listed);
    EXPECT_EQ(result.report.absentCount, 0u);
    EXPECT_EQ(result.report.unlisted, c.unlisted);
    EXPECT_EQ(result.report.unreadableList, "");
    EXPECT_EQ(result.report.unreadableImage, "");
}

// Whether the file lies inside one input or across two, the inputs named are the ones holding it.
TEST_P(InnerImages, FlippedByteInAListedFileFailsNamingItAndItsInputs) {
    const ImageCase& c = GetParam();
    TempDir dir;
    Made made = makeImage(c, dir);
    const auto at = static_cast<std::int64_t>(targetOffset(made, dir));
    const std::int64_t size = 200 * 1024;
    made.bytes[at + size / 3] ^= 0x20;
    const struct {
        std::vector<std::int64_t> cuts;
        std::vector<std::size_t> inputs;
    } splits[] = {{{at / 2, at, at + size + 1}, {2}}, {{at / 2, at + size / 2, at + size + 1}, {1, 2}}};
    for (const auto& split : splits) {
        const InnerCheckResult result = checkBytes(c.kind, made.bytes, sizesAt(made.bytes, split.cuts), dir);
        ASSERT_TRUE(result.mismatch);
        EXPECT_EQ(result.mismatch->fileInside, Target);
        // libarchive says where a 7z entry lies only when it reads in order, which 7z does not allow.
        if (c.kind != Kind::SevenZip) {
            EXPECT_EQ(result.mismatch->inputs, split.inputs);
        }
        EXPECT_NE(result.mismatch->reason, "");
        EXPECT_EQ(result.report.verified, made.listed - 1);
    }
}

TEST_P(InnerImages, FlippedByteOutsideEveryFileDoesNotFail) {
    const ImageCase& c = GetParam();
    TempDir dir;
    Made made = makeImage(c, dir);
    std::vector<std::size_t> outside;
    if (c.kind == Kind::Iso) {
        // The system area after the MBR, and the padding xorriso writes after the last file.
        outside = {20000, static_cast<std::size_t>(lastFileEnd(dir / "made")) + 5000};
    } else if (c.kind == Kind::Zip) {
        outside = {made.bytes.rfind("made for a test") + 3};
    } else {
        GTEST_SKIP() << "every byte of a 7z archive is under a CRC";
    }
    for (const std::size_t offset : outside) {
        ASSERT_LT(offset, made.bytes.size());
        made.bytes[offset] ^= 0x01;
    }
    const InnerCheckResult result = checkBytes(c.kind, made.bytes, fourInputs(made.bytes), dir);
    EXPECT_FALSE(result.mismatch) << result.mismatch->fileInside;
    EXPECT_EQ(result.report.verified, made.listed);
}

// Inputs joined in the wrong order move files' bytes: a file then fails, the image cannot be read on, or
// (when the list itself moved, as in the hybrid image) the list cannot be read. Never all verified.
TEST_P(InnerImages, SwappedInputsFail) {
    const ImageCase& c = GetParam();
    TempDir dir;
    const Made made = makeImage(c, dir);
    const std::vector<std::int64_t> sizes = fourInputs(made.bytes);
    const auto piece = [&](std::size_t i) {
        std::int64_t from = 0;
        for (std::size_t k = 0; k < i; ++k)
            from += sizes[k];
        return made.bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(sizes[i]));
    };
    const std::string swapped = piece(0) + piece(2) + piece(1) + piece(3);
    const InnerCheckResult result = checkBytes(c.kind, swapped, sizes, dir);
    EXPECT_TRUE(result.mismatch || !result.report.unreadableImage.empty() ||
                !result.report.unreadableList.empty());
    EXPECT_TRUE(result.mismatch || !result.applies);
    EXPECT_LT(result.report.verified, made.listed);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, InnerImages,
    ::testing::Values(ImageCase{"XorrisoMd5", Kind::Iso, "md5sum.txt", false, "md5sum.txt", 0},
                      ImageCase{"XorrisoSha256", Kind::Iso, "sha256sum.txt", false, "sha256sum.txt", 0},
                      // Both lists: the stronger is checked, and the other is a file it does not name.
                      ImageCase{"XorrisoBothLists", Kind::Iso, "md5sum.txt sha256sum.txt", false,
                                "sha256sum.txt", 1},
                      // isolinux.bin (rewritten by xorriso) and boot.cat (made by it) are in no list.
                      ImageCase{"XorrisoHybrid", Kind::Iso, "md5sum.txt", true, "md5sum.txt", 2},
                      ImageCase{"Zip", Kind::Zip, "", false, "the archive's CRCs", 0},
                      ImageCase{"SevenZip", Kind::SevenZip, "", false, "the archive's CRCs", 0}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr ImageCase PlainMd5{"XorrisoMd5", Kind::Iso, "md5sum.txt", false, "md5sum.txt", 0};

// What the list says and the image holds disagree without a byte being wrong: reported, never a failure.
struct ListEdit {
    const char* name;
    std::function<void(const fs::path& tree)> edit;
    std::vector<std::string> absent;
    std::size_t unlisted;
    bool listUsable;
};

void PrintTo(const ListEdit& c, std::ostream* out) {
    *out << c.name;
}

class InnerListEdits : public ::testing::TestWithParam<ListEdit> {};

TEST_P(InnerListEdits, AreReportedAndNeverFail) {
    const ListEdit& c = GetParam();
    TempDir dir;
    const Made made = makeImage(PlainMd5, dir, c.edit);
    const InnerCheckResult result = checkBytes(Kind::Iso, made.bytes, fourInputs(made.bytes), dir);
    EXPECT_FALSE(result.mismatch);
    EXPECT_EQ(result.report.absent, c.absent);
    EXPECT_EQ(result.report.absentCount, c.absent.size());
    EXPECT_EQ(result.report.unlisted, c.unlisted);
    EXPECT_EQ(result.applies, c.listUsable);
    EXPECT_EQ(result.report.listName, "md5sum.txt");
    if (c.listUsable) {
        EXPECT_EQ(result.report.unreadableList, "");
        EXPECT_EQ(result.report.verified, made.listed);
    } else {
        EXPECT_THAT(result.report.unreadableList, HasSubstr("md5sum.txt"));
        EXPECT_EQ(result.report.verified, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, InnerListEdits,
    ::testing::Values(
        ListEdit{"FileListedButAbsent",
                 [](const fs::path& tree) {
                     std::string list = readFile(tree / "md5sum.txt");
                     writeFile(tree / "md5sum.txt",
                               list + "d41d8cd98f00b204e9800998ecf8427e  ./pool/main/g/gone_1.0_all.deb\n");
                 },
                 {"pool/main/g/gone_1.0_all.deb"},
                 0,
                 true},
        // As `find . -type f -exec md5sum` writes it when the list is made in the tree it lists.
        ListEdit{"ListNamingItself",
                 [](const fs::path& tree) {
                     std::string list = readFile(tree / "md5sum.txt");
                     writeFile(tree / "md5sum.txt",
                               list + "d41d8cd98f00b204e9800998ecf8427e  ./md5sum.txt\n");
                 },
                 {},
                 0,
                 true},
        ListEdit{"FileNotListed",
                 [](const fs::path& tree) { writeFile(tree / "pool/main/a/added_2.0_all.deb", "added"); },
                 {},
                 1,
                 true},
        ListEdit{"ListOfBinaryJunk",
                 [](const fs::path& tree) { writeFile(tree / "md5sum.txt", randomBytes(3000, 3)); },
                 {},
                 0,
                 false},
        ListEdit{"ListOfTextThatListsNothing",
                 [](const fs::path& tree) { writeFile(tree / "md5sum.txt", "These are not the digests.\n"); },
                 {},
                 0,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// How the join cuts its blocks does not matter: bytes one at a time, blocks that cross the check's own
// blocks of 1 MiB, blocks larger than them.
class InnerFeedSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(InnerFeedSizes, GiveTheSameReport) {
    TempDir dir;
    const Made made = makeImage(PlainMd5, dir);
    const InnerCheckResult result =
        checkBytes(Kind::Iso, made.bytes, fourInputs(made.bytes), dir, GetParam());
    EXPECT_FALSE(result.mismatch);
    EXPECT_EQ(result.report.verified, made.listed);
}

INSTANTIATE_TEST_SUITE_P(Blocks, InnerFeedSizes, ::testing::Values(1, 4093, (1 << 20) + 1, 3 << 20));

TEST(InnerCheck, BytesOfNoImageAreNotCheckedAndNeverHoldTheFeeder) {
    TempDir dir;
    // Far more than the check's blocks hold: the feeder must not wait for a reader that gave up.
    const std::string bytes = randomBytes(24 << 20, 8);
    const InnerCheckResult result = checkBytes(Kind::Iso, bytes, {std::int64_t(bytes.size())}, dir);
    EXPECT_FALSE(result.mismatch);
    EXPECT_FALSE(result.applies);
    EXPECT_EQ(result.report.format, "");
    EXPECT_EQ(result.report.listName, "");
}

TEST(InnerCheck, ImageWithoutAListHasNothingToCheck) {
    TempDir dir;
    const Made made = makeImage(ImageCase{"NoList", Kind::Iso, "", false, "", 0}, dir);
    const InnerCheckResult result = checkBytes(Kind::Iso, made.bytes, fourInputs(made.bytes), dir);
    EXPECT_FALSE(result.mismatch);
    EXPECT_FALSE(result.applies);
    EXPECT_EQ(result.report.format, "ISO 9660");
    EXPECT_EQ(result.report.listName, "");
}

TEST(InnerCheck, SevenZipStreamedIsLeftToTheCheckAfterTheJoin) {
    TempDir dir;
    const Made made = makeImage(ImageCase{"SevenZip", Kind::SevenZip, "", false, "", 0}, dir);
    const InnerCheckResult result = checkBytes(Kind::Zip, made.bytes, fourInputs(made.bytes), dir);
    EXPECT_FALSE(result.mismatch);
    EXPECT_FALSE(result.applies);
    EXPECT_EQ(result.report.format, "7z");
    EXPECT_EQ(result.report.note, "7z CRCs are checked after the join");
    EXPECT_EQ(result.report.unreadableImage, "");
}

TEST(InnerCheck, FinishedImageFileIsCheckedAsOneInput) {
    TempDir dir;
    Made made = makeImage(PlainMd5, dir);
    const InnerCheckResult whole = checkImageFile(dir.file("made"));
    EXPECT_FALSE(whole.mismatch);
    EXPECT_EQ(whole.report.verified, made.listed);
    made.bytes[targetOffset(made, dir) + 10] ^= 1;
    writeFile(dir / "damaged.iso", made.bytes);
    const InnerCheckResult damaged = checkImageFile(dir.file("damaged.iso"));
    ASSERT_TRUE(damaged.mismatch);
    EXPECT_EQ(damaged.mismatch->fileInside, Target);
    EXPECT_THAT(damaged.mismatch->inputs, ElementsAre(0u));
    EXPECT_THAT(damaged.mismatch->reason, HasSubstr("line "));
    EXPECT_THAT(checkImageFile(dir.file("missing.iso")).report.unreadableImage, HasSubstr("missing.iso"));
}

// A priority given to a running join reaches the reader's own thread: it moves to a thread started at the
// new level, between two calls to libarchive, also back up for an ordinary user, who may not raise a
// running thread; the check goes on where it was and verifies every file.
TEST(InnerCheckThreads, TheReaderFollowsThePriorityDownAndBackUp) {
    using velkor::testing::Nobody;
    TempDir dir;
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "pool");
    constexpr int Files = 80;
    for (int n = 0; n < Files; ++n)
        writeFile(tree / "pool" / ("f" + std::to_string(n) + ".deb"), randomBytes(512 * 1024, 300 + n));
    writeList(tree, "md5sum.txt");
    ASSERT_EQ(runTool({"xorriso", "-as", "mkisofs", "-quiet", "-r", "-J", "-o", dir.file("big.iso"),
                       tree.string()}),
              0);
    const std::string bytes = readFile(dir.file("big.iso"));
    const int result = velkor::testing::runAsNobody([&] {
        InnerCheck check({std::int64_t(bytes.size())});
        std::size_t at = 0;
        // Feeds until the reader is at `tag` (none: to the end); false when the bytes ran out first.
        const auto feedUntilAt = [&](std::optional<PriorityTag> tag) {
            while (at < bytes.size()) {
                const std::size_t piece = std::min<std::size_t>(64 * 1024, bytes.size() - at);
                check.feed(reinterpret_cast<const unsigned char*>(bytes.data() + at), piece);
                at += piece;
                const pid_t tid = check.readerThreadId();
                if (tag && tid != 0 && threadPriority(tid) == tag)
                    return true;
            }
            return !tag;
        };
        int step = 0;
        for (auto tag : {PriorityTag::BelowNormal, PriorityTag::Idle, PriorityTag::Normal}) {
            ++step;
            bool applied = false;
            std::thread([&] {
                applied = !applyThreadPriority(::gettid(), tag);
                check.followCallingThread();
            }).join();
            if (!applied)
                return 10 + step;
            if (!feedUntilAt(tag))
                return 20 + step;
        }
        feedUntilAt(std::nullopt);
        const bool whole = !check.finish() && check.report().verified == Files;
        return whole ? 0 : 30;
    });
    if (result == velkor::testing::NobodyUnarranged)
        GTEST_SKIP() << "cannot become user nobody here";
    EXPECT_EQ(result, 0) << "10+n: level n refused, 20+n: the reader never reached level n, 30: not every "
                            "file verified";
}

} // namespace
