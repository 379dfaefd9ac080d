// velkor-join and the size the image declares: a set missing its last parts is refused before anything is
// written, --allow-short joins it anyway, every join says what it wrote, and --check judges a finished ISO.
#include "cli_test_support.h"
#include "run_tool.h"

#include "core/base/text_format.h"
#include "core/image/image_check.h"
#include "core/verify/implanted_md5.h"

#include <algorithm>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace velkor::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// velkor-join prints sizes with commas, and most tests compare its messages character for
// character, so each expected figure passes through here: 80000 becomes "80,000".
std::string grouped(std::int64_t value) {
    return velkor::groupThousands(value, ",");
}

// A real image made by xorriso, split into ten parts, the first under 32 KiB so that the volume
// descriptor lies in the second.
class DeclaredSize : public ::testing::Test {
protected:
    // Builds the image, asks inspectImage what size it declares, then cuts it into the set the
    // tests join. A skip or a failed ASSERT here keeps the test body from running, so the tests
    // may rely on m_image, m_declared and all ten parts being there.
    void SetUp() override {
        const fs::path content = m_dir / "content";
        fs::create_directories(content / "docs");
        writeFile(content / "readme.txt", "A disc image split into Global Image parts.\n");
        writeFile(content / "docs" / "data.bin", randomBytes(2 << 20, 21));
        const fs::path iso = m_dir / "original.iso";
        if (runTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-V", "VELKOR_TEST", "-o", iso.string(),
                     content.string()}) != 0)
            GTEST_SKIP() << "xorriso is not available (scripts/install-deps.sh installs it)";
        m_image = readFile(iso);
        const velkor::ImageInfo info = velkor::inspectImage({iso.string()});
        ASSERT_EQ(info.kind, velkor::ImageKind::Iso9660) << info.reason;
        m_declared = info.declaredSize;
        // Declared size and file size must be equal, because the tests work out the shortage as
        // m_declared minus the bytes kept, and expect the whole set to be complete with nothing
        // over.
        ASSERT_EQ(m_declared, static_cast<std::int64_t>(m_image.size())) << "xorriso pads inside the volume";

        fs::create_directories(m_dir / "set");
        std::size_t from = 0;
        // Part 1 ends at 30000, so the descriptor at byte 32,768 lies 2,768 bytes into part 2.
        // Parts 2 to 9 hold a tenth each and part 10 takes the rest. For an image of 2,500,000
        // bytes, part 2 ends at 280,000 and part 10 runs from 2,030,000 to the end, 470,000 bytes.
        for (std::size_t n = 1; n <= 10; ++n) {
            const std::size_t end = n == 1    ? 30000
                                    : n == 10 ? m_image.size()
                                              : 30000 + (n - 1) * (m_image.size() / 10);
            writeFile(part(n), m_image.substr(from, end - from));
            from = end;
        }
        writeFile(mainFile(), "main file: never read");
    }

    // The digit 1 stands before the part number, so part 1 is "disc (11).gi" and part 10 is "disc
    // (110).gi". Sorted as text, part 10 would come before part 2, so comparing the joined bytes
    // with m_image also proves that the parts are taken in numeric order.
    fs::path part(std::size_t n) const { return m_dir / "set" / ("disc (1" + std::to_string(n) + ").gi"); }
    std::string mainFile() const { return (m_dir / "set" / "disc.gi").string(); }
    fs::path output() const { return m_dir / "set" / "disc.iso"; }
    // Leaves the first `count` parts; returns the bytes they hold.
    std::int64_t keepParts(std::size_t count) const {
        // The files are really deleted, so a test must call this before it takes a snapshot or
        // runs the tool. A later call with a larger count would throw, because file_size fails on
        // a part that is gone.
        std::int64_t held = 0;
        for (std::size_t n = 1; n <= 10; ++n) {
            if (n > count)
                fs::remove(part(n));
            else
                held += static_cast<std::int64_t>(fs::file_size(part(n)));
        }
        return held;
    }
    // The same line, path first and newline last, is expected at the end of a join's output and as
    // the whole output of --check.
    std::string completeLine(const fs::path& file) const {
        return file.string() + ": ISO 9660 image \"VELKOR_TEST\", " + grouped(m_declared) +
               " bytes (end of the ISO 9660 volume): complete\n";
    }
    // Has no path and no newline, because callers set it in different surroundings: after "the
    // parts hold" in a refusal, after the output's path in a join, or alone on a line of the dry
    // run.
    std::string shortLine(std::int64_t held) const {
        return "ISO 9660 image \"VELKOR_TEST\", declares " + grouped(m_declared) +
               " bytes (end of the ISO 9660 volume): short by " + grouped(m_declared - held) +
               " bytes, it ends inside the ISO 9660 volume";
    }

    TempDir m_dir;
    std::string m_image;
    std::int64_t m_declared = 0;
};

} // namespace

TEST_F(DeclaredSize, WholeSetIsJoinedAndSaidComplete) {
    const auto dry = runJoin({"-n", mainFile()});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    // The leading newline in the expected text makes the verdict start a line of its own: a dry
    // run writes no file, so no path stands before it.
    EXPECT_THAT(dry.out, HasSubstr("\nISO 9660 image \"VELKOR_TEST\", " + grouped(m_declared) +
                                   " bytes (end of the ISO 9660 volume): complete\n"));

    const auto result = runJoin({mainFile()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of megabytes.
    EXPECT_TRUE(readFile(output()) == m_image);
    EXPECT_TRUE(result.out.ends_with(completeLine(output()))) << result.out;

    const auto check = runJoin({"--check", output().string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.out, completeLine(output()));
    EXPECT_EQ(check.err, "");
}

TEST_F(DeclaredSize, SetMissingItsLastTwoPartsIsRefusedWithTheFigures) {
    const std::int64_t held = keepParts(8);
    // Taken after keepParts, so the two deleted parts do not count as a change made by the tool.
    const Snapshot before = snapshotOf(m_dir / "set");
    const auto result = runJoin({mainFile()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "velkor-join: " + mainFile() + ": the parts hold " + grouped(held) +
                              " bytes: " + shortLine(held) +
                              "; its last parts seem missing; use --allow-short to join it anyway\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(snapshotOf(m_dir / "set"), before) << "nothing is written";

    // The dry run refuses as the join does, in its words.
    const auto dry = runJoin({"-n", mainFile()});
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_EQ(dry.err, result.err);
    EXPECT_THAT(dry.out,
                HasSubstr("\n" + shortLine(held) + " (joining needs --allow-short)\nwould refuse: "));
}

TEST_F(DeclaredSize, AllowShortJoinsWhatThereIsAndSaysItIsShort) {
    const std::int64_t held = keepParts(8);
    const auto result = runJoin({"--allow-short", mainFile()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The parts kept are the first eight, so the short output must be an exact prefix of the
    // image, with no filling where the missing parts would be.
    EXPECT_TRUE(readFile(output()) == m_image.substr(0, static_cast<std::size_t>(held)));
    EXPECT_TRUE(result.out.ends_with(output().string() + ": " + shortLine(held) + "\n")) << result.out;

    // The option only lets the join through. The same bytes judged by --check are still a failure:
    // exit status 1, with the verdict on stderr instead of stdout.
    const auto check = runJoin({"--check", output().string()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err, "velkor-join: " + output().string() + ": " + shortLine(held) + "\n");
}

// With --files there is no main file to name, so the message starts with the first file listed and
// speaks of files, not parts.
TEST_F(DeclaredSize, ExplicitFilesNameTheFirstFileWhenShort) {
    const std::int64_t held = keepParts(9);
    std::vector<std::string> args{"-o", (m_dir / "out.iso").string(), "--files"};
    for (std::size_t n = 1; n <= 9; ++n)
        args.push_back(part(n).string());
    const auto result = runJoin(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "velkor-join: " + part(1).string() + ": the files hold " + grouped(held) +
                              " bytes: " + shortLine(held) +
                              "; its last files seem missing; use --allow-short to join it anyway\n");
    EXPECT_FALSE(fs::exists(m_dir / "out.iso"));
}

TEST_F(DeclaredSize, PaddingAfterTheVolumeIsNormal) {
    // This is the name part(11) would give, so the zeros join as the last part. The output grows
    // 100,000 bytes past the declared size, yet the expected line still gives m_declared, not the
    // length of the file.
    writeFile(m_dir / "set" / "disc (111).gi", std::string(100000, '\0'));
    const auto result = runJoin({mainFile()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.ends_with(completeLine(output()))) << result.out;
}

// Content the check does not recognise is joined under a name that claims no disc image, saying its
// completeness was not checked; where the names claim one (a Global Image set, an output named .iso) it is
// refused as a short image would be, unless asked.
TEST(DeclaredSizeOfOtherFiles, NonImageIsJoinedAndSaidNotRecognisedOnlyWhereNoNameClaimsADiscImage) {
    TempDir dir;
    // Byte 32,768 falls inside this first file of 40,000 bytes, so the check does find bytes at
    // that place, only not a volume descriptor. Together the two files give the 80,000 in the
    // messages.
    writeFile(dir / "disc (11).gi", randomBytes(40000, 1));
    writeFile(dir / "disc (12).gi", randomBytes(40000, 2));
    const std::string notRecognised = "content not recognised (no volume descriptor at byte 32,768): whether "
                                      "it is complete was not checked";
    const std::string refusedBecause =
        "its name says it is a disc image, but it is none this check recognises (no volume descriptor at "
        "byte "
        "32,768), so whether it is complete cannot be told; use --allow-short to join it anyway\n";
    const auto dry = runJoin({"-n", (dir / "disc.gi").string()});
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_THAT(dry.out, HasSubstr("\n" + notRecognised + " (joining needs --allow-short)\n"));

    const Snapshot before = snapshotOf(dir.path());
    const auto set = runJoin({(dir / "disc.gi").string()});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_EQ(set.err, "velkor-join: " + (dir / "disc.gi").string() +
                           ": the parts hold 80,000 bytes: " + refusedBecause);
    // The inputs are the same as in the join to out.bin further down. Only the output's name
    // differs, so it is that name which brings the refusal here.
    const auto iso = runJoin({"--files", (dir / "disc (11).gi").string(), (dir / "disc (12).gi").string(),
                              "-o", (dir / "out.iso").string()});
    EXPECT_EQ(iso.exitCode, 1);
    EXPECT_EQ(iso.err, "velkor-join: " + (dir / "disc (11).gi").string() +
                           ": the files hold 80,000 bytes: " + refusedBecause);
    EXPECT_EQ(snapshotOf(dir.path()), before) << "nothing is written";

    const auto result = runJoin({"--files", (dir / "disc (11).gi").string(), (dir / "disc (12).gi").string(),
                                 "-o", (dir / "out.bin").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.ends_with((dir / "out.bin").string() + ": " + notRecognised + "\n")) << result.out;

    // A join to a neutral name succeeds with this verdict, but --check was asked to judge the file
    // and cannot call it complete, so it exits with 1.
    const auto check = runJoin({"--check", (dir / "out.bin").string()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_THAT(check.err, HasSubstr(notRecognised));

    const auto asked = runJoin({"--allow-short", (dir / "disc.gi").string()});
    ASSERT_EQ(asked.exitCode, 0) << asked.err;
    EXPECT_TRUE(readFile(dir / "disc.iso") == readFile(dir / "out.bin"));
    EXPECT_TRUE(asked.out.ends_with((dir / "disc.iso").string() + ": " + notRecognised + "\n")) << asked.out;
}

TEST(DeclaredSizeOfOtherFiles, CheckOfAFileThatIsNotThereOrAFolderFails) {
    TempDir dir;
    // Both targets must give status 1 and a message naming them, unlike the wrong command lines in
    // the next test, which give 2.
    for (const std::string& target : {dir.file("gone.iso"), dir.path().string()}) {
        const auto check = runJoin({"--check", target});
        EXPECT_EQ(check.exitCode, 1) << target;
        EXPECT_TRUE(check.err.starts_with("velkor-join: " + target + ": ")) << check.err;
        EXPECT_EQ(check.out, "");
    }
}

TEST(DeclaredSizeOfOtherFiles, CheckExcludesEveryJoinOption) {
    TempDir dir;
    writeFile(dir / "a.iso", "a");
    const std::string a = dir.file("a.iso");
    // Each row is a command line to be refused with status 2 and nothing on stdout. The last one
    // mixes nothing: it gives --check an empty path.
    const std::vector<std::vector<std::string>> mixes{
        {"--check", a, dir.file("disc.gi")},
        {"--check", a, "--files", a, a, "-o", dir.file("out")},
        {"--check", a, "-o", dir.file("out")},
        {"--check", a, "-n"},
        {"--check", a, "--force"},
        {"--check", a, "--ignore-space"},
        {"--check", a, "--allow-short"},
        {"--check", a, "--priority", "idle"},
        {"--check", a, "--sha1"},
        {"--check", a, "--blake2=256"},
        {"--check", ""},
    };
    for (const auto& args : mixes) {
        const auto result = runJoin(args);
        std::string shown;
        for (const auto& arg : args)
            shown += " " + arg;
        EXPECT_EQ(result.exitCode, 2) << shown << ": " << result.err;
        EXPECT_EQ(result.out, "");
    }
    const auto help = runJoin({"--help"});
    EXPECT_THAT(help.out, HasSubstr("--check"));
    EXPECT_THAT(help.out, HasSubstr("--allow-short"));
}

namespace {

// The bytes that `strace -f -y` saw read from `file` by read and pread64, also in calls that another
// thread's call interrupted and strace shows resumed on a line of their own.
std::int64_t bytesReadFrom(const std::string& trace, const std::string& file) {
    // With -y strace writes the path after the descriptor, as in read(3</tmp/x/disc.iso>, so the
    // angle brackets keep a longer path that merely contains this one from matching.
    const std::string onFile = "<" + file + ">";
    std::map<std::string, bool> pending; // by thread: a read of the file not finished on its line
    std::int64_t total = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        // With -f and -o each line begins with the id of the thread. A thread is in one system
        // call at a time, so one flag per thread is enough to pair the two halves of a call.
        const std::string thread = line.substr(0, line.find(' '));
        const bool call =
            (line.find(" read(") != std::string::npos || line.find(" pread64(") != std::string::npos) &&
            line.find(onFile) != std::string::npos;
        const bool resumed = line.find("<... read resumed>") != std::string::npos ||
                             line.find("<... pread64 resumed>") != std::string::npos;
        // The first half names the file but has no result yet; the resumed half has the result but
        // not the file. The flag carries the match from one to the other, and the bytes are
        // counted only once, on the second half.
        if (call && line.ends_with("<unfinished ...>")) {
            pending[thread] = true;
            continue;
        }
        if (!call && !(resumed && pending[thread]))
            continue;
        pending[thread] = false;
        const auto equals = line.rfind(" = ");
        // The result follows the last " = ", three characters long: a line ending in " = 4096"
        // adds 4096. A failed call returns -1, which counts as 0 instead of lowering the total.
        if (equals != std::string::npos)
            total += std::max<std::int64_t>(0, std::atoll(line.c_str() + equals + 3));
    }
    return total;
}

} // namespace

// velkor-join --check on an image made by xorriso, traced by strace: how much of the image it reads.
class CheckReads : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path content = dir / "content";
        fs::create_directories(content);
        writeFile(content / "data.bin", randomBytes(4 << 20, 31));
        if (runTool({"xorriso", "-as", "mkisofs", "-quiet", "-V", "VELKOR_TEST", "-o", iso.string(),
                     content.string()}) != 0)
            GTEST_SKIP() << "xorriso is not available (scripts/install-deps.sh installs it)";
        // A trial run on a trivial program, because strace may be installed and still be forbidden
        // to trace, as in some containers.
        if (runTool({"strace", "-o", "/dev/null", "true"}) != 0)
            GTEST_SKIP() << "strace is missing (scripts/install-deps.sh installs it) or may not trace here";
    }

    // The bytes of the image that the check read; its exit status in `exitCode`.
    std::int64_t bytesTheCheckReads(int& exitCode) {
        // LeakSanitizer's check at exit traces the program, which one traced by strace already cannot be.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        // Options already set are kept and this one goes last: "abort_on_error=1" becomes
        // "abort_on_error=1:detect_leaks=0". strace's -E hands the result to the traced program
        // alone.
        const std::string options =
            "ASAN_OPTIONS=" + (sanitizer ? std::string(sanitizer) + ":" : std::string()) + "detect_leaks=0";
        const fs::path trace = traces / "trace";
        // strace exits with the status of the program it traced, so exitCode is that of
        // velkor-join. With -s 0 no file content gets into the trace, where it could be taken for
        // part of a call.
        exitCode = runTool({"strace", "-f", "-y", "-s", "0", "-e", "trace=read,pread64", "-o", trace.string(),
                            "-E", options, VELKOR_JOIN_PATH, "--check", iso.string()});
        // strace shows the resolved path, so a temporary directory reached through a symbolic link
        // would match nothing without canonical.
        const std::int64_t read = bytesReadFrom(readFile(trace), fs::canonical(iso).string());
        // The callers set only upper limits, which a count of 0 would pass, so a trace that was
        // not understood has to fail here.
        EXPECT_GT(read, 0) << "the trace shows no read of the image:\n" << readFile(trace);
        return read;
    }

    TempDir dir;
    TempDir traces;
    // Initialised from dir, so it must stay declared after it.
    const fs::path iso = dir / "disc.iso";
};

// With no checksum file beside it and no MD5 implanted, there is nothing to read the image whole for.
TEST_F(CheckReads, OnlyTheImagesStructuresWhenThereIsNothingToVerify) {
    int exitCode = -1;
    const std::int64_t read = bytesTheCheckReads(exitCode);
    EXPECT_EQ(exitCode, 0) << "velkor-join --check failed";
    // The limit is 512 KiB, while the data file alone is 4 MiB, so reading the content even once
    // would exceed it.
    EXPECT_LT(read, 512 << 10) << "of an image of " << fs::file_size(iso) << " bytes";
}

// A checksum file beside the image and the list inside it are checked in one read of the image.
TEST_F(CheckReads, TheImageOnceForTheChecksumBesideAndTheListInside) {
    const fs::path content = dir / "listed";
    fs::create_directories(content);
    writeFile(content / "data.bin", randomBytes(4 << 20, 32));
    // Only data.bin is named, so the list does not contain itself and the expected message counts
    // 1 file.
    ASSERT_EQ(runTool({"sh", "-c", "cd '" + content.string() + "' && md5sum ./data.bin > md5sum.txt"}), 0);
    ASSERT_EQ(runTool({"xorriso", "-as", "mkisofs", "-quiet", "-r", "-o", iso.string(), content.string()}),
              0);
    // Must follow xorriso, since it sums the finished image. Run from inside the directory, it
    // records the bare name disc.iso.
    ASSERT_EQ(runTool({"sh", "-c", "cd '" + dir.path().string() + "' && sha256sum disc.iso > SHA256SUMS"}),
              0);
    int exitCode = -1;
    const std::int64_t read = bytesTheCheckReads(exitCode);
    EXPECT_EQ(exitCode, 0) << "velkor-join --check failed";
    // One pass plus some rereading of the structures stays below one and a half times the image,
    // while a separate pass for each of the two lists would come near twice its size.
    EXPECT_LT(read, static_cast<std::int64_t>(fs::file_size(iso) * 3 / 2))
        << "of an image of " << fs::file_size(iso) << " bytes";
    // The byte count alone would also pass if one of the two checks were left out, so a second
    // run, not traced, shows that both took place.
    const auto result = runJoin({"--check", iso.string()});
    EXPECT_THAT(result.out, HasSubstr("SHA256 of the image"));
    EXPECT_THAT(result.out, HasSubstr("1 file against md5sum.txt inside the image"));
}

// checkisomd5 stops at the first fragment of the implanted MD5 that differs, and so does the check.
TEST_F(CheckReads, NoFurtherThanTheFirstFragmentOfTheImplantedMd5ThatDiffers) {
    if (runTool({"implantisomd5", iso.string()}) != 0)
        GTEST_SKIP() << "implantisomd5 (package isomd5sum) is not installed";
    const auto implanted = velkor::implantedMd5Of({iso.string()});
    ASSERT_TRUE(implanted);
    ASSERT_FALSE(implanted->fragments.empty());
    std::string bytes = readFile(iso);
    // The end is exclusive, so this is the last byte of the first fragment: the difference lies
    // within fragment 1, but as far into it as possible.
    const std::int64_t inFirst = implanted->fragments[0].end - 1;
    // Flipping one bit always changes the byte, whatever its value was.
    bytes[inFirst] = static_cast<char>(bytes[inFirst] ^ 1);
    writeFile(iso, bytes);
    int exitCode = -1;
    const std::int64_t read = bytesTheCheckReads(exitCode);
    EXPECT_EQ(exitCode, 1);
    // Of twenty fragments only the first has to be read, so half the image leaves ample room for
    // the structures, yet a read to the end would exceed it.
    EXPECT_LT(read, static_cast<std::int64_t>(fs::file_size(iso) / 2))
        << "of an image of " << fs::file_size(iso) << " bytes";
    const auto result = runJoin({"--check", iso.string()});
    EXPECT_THAT(result.err,
                HasSubstr("the image does not match the MD5 implanted in it: fragment 1 of 20 differs"));
}
