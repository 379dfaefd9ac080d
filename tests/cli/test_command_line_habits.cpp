// What people expect of a command-line tool from coreutils, row by row: --version, a quiet run that says
// nothing, an output folder, no image on standard output, a help page that fits a terminal, signals named
// as kill and trap name them.
#include "cli_test_support.h"
#include "whole_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace {

using namespace velkor::testing;
using ::testing::HasSubstr;
using ::testing::Not;

// One run and its expectations. A list left empty checks nothing, and a signal of 0 means the join
// simply runs to its end.
struct HabitCase {
    const char* name = "";
    std::vector<std::string> args; // "@" stands for the temporary folder
    int exitCode = 0;
    std::vector<std::string> outHas;
    std::vector<std::string> outNot;
    std::vector<std::string> errHas;
    bool silent = false;             // nothing at all on stdout and stderr
    std::vector<std::string> images; // files under "@" that must hold the joined image afterwards
    std::vector<std::string> absent; // names under "@" that must not exist afterwards
    int signal = 0;                  // sent once half of the image is written
};

// Rows read as sentences: row("Name", {args}).exits(1).saysOnStderr({...}).
struct Row : HabitCase {
    // Only the name and the arguments are required; whatever a row does not mention keeps its
    // default, so a plain row expects exit 0.
    Row(const char* rowName, std::vector<std::string> rowArgs) {
        name = rowName;
        args = std::move(rowArgs);
    }
    // Each setter assigns and then returns the row itself through the comma operator, which lets
    // the calls be chained. Calling one twice replaces the earlier list instead of adding to it.
    // Row has no data of its own, so nothing is lost when it is turned into the HabitCase that the
    // test receives.
    Row& exits(int code) { return exitCode = code, *this; }
    Row& printsOut(std::vector<std::string> texts) { return outHas = std::move(texts), *this; }
    Row& neverPrints(std::vector<std::string> texts) { return outNot = std::move(texts), *this; }
    Row& saysOnStderr(std::vector<std::string> texts) { return errHas = std::move(texts), *this; }
    Row& printsNothing() { return silent = true, *this; }
    Row& writesImage(std::vector<std::string> names) { return images = std::move(names), *this; }
    Row& leavesNo(std::vector<std::string> names) { return absent = std::move(names), *this; }
    Row& interruptedBy(int number) { return signal = number, *this; }
};

// Lets GoogleTest name the row in a failure instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const HabitCase& c) {
    return out << c.name;
}

class Habit : public ::testing::TestWithParam<HabitCase> {};

TEST_P(Habit, BehavesAsACoreutilsUserExpects) {
    const HabitCase& c = GetParam();
    TempDir dir;
    const auto parts = wholeDiskParts({1 << 20, (1 << 20) + 17}, 3);
    const std::string& first = parts[0];
    const std::string& second = parts[1];
    writeFile(dir / "disc.gi", "main file");
    writeFile(dir / "disc (11).gi", first);
    writeFile(dir / "disc (12).gi", second);
    // Made beforehand for the rows that write into a folder. The folder "missing" is deliberately
    // not made, as one row expects it to be refused.
    fs::create_directory(dir / "out");
    std::vector<std::string> args = c.args;
    // The folder is known only now, so the arguments are copied and filled in. Only a leading "@"
    // is replaced: "@/disc.gi" becomes the folder's path plus "/disc.gi", while one after an
    // equals sign would stay as it is.
    for (auto& arg : args) {
        if (arg.starts_with("@"))
            arg = dir.path().string() + arg.substr(1);
    }

    RunResult result;
    if (c.signal) {
        // Declared before the child, so it is destroyed after the child has been killed and
        // reaped. The hold comes at byte 1048576 of an image of 2097169 bytes.
        TempDir capture;
        // Held by the injector once half of the image is in the incomplete output, so the signal lands
        // mid-join.
        ChildJoin join(startJoin(args, capture.path(), {}, "stop:part:" + std::to_string(1 << 20)));
        std::string ended;
        // Without this wait the signal could arrive before the join has begun to write. The signal
        // is then sent while the join is still stopped and stays pending until SIGCONT; the other
        // way round, the join could run on and finish first.
        ASSERT_TRUE(join.waitUntilStopped(ended)) << "the join ended before it was held: " << ended;
        ::kill(join.pid(), c.signal);
        ::kill(join.pid(), SIGCONT);
        result = join.finish();
    } else {
        result = runJoin(args);
    }

    // A join killed outright by a signal would give -1 here, so 130 shows that it caught the
    // signal and exited by itself. Both signals expect 130, which leaves the name on stderr to
    // tell them apart.
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    for (const auto& text : c.outHas)
        EXPECT_THAT(result.out, HasSubstr(text));
    for (const auto& text : c.outNot)
        EXPECT_THAT(result.out, Not(HasSubstr(text)));
    for (const auto& text : c.errHas)
        EXPECT_THAT(result.err, HasSubstr(text));
    if (c.silent) {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
    // A terminal is 80 columns unless told otherwise; nothing we print on our own should need more.
    std::istringstream lines(result.out);
    // Checked for every row, on stdout only. The length is counted in bytes, without the newline.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
    // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not two megabytes
    // of binary data.
    for (const auto& image : c.images)
        EXPECT_TRUE(readFile(dir / image) == first + second) << image;
    // For refused and interrupted rows this shows that no output was left under its final name.
    for (const auto& name : c.absent)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
}

// The generator must return a std::string, and the row's name is a plain C string, hence the
// conversion at the end. Names have to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, Habit,
    ::testing::Values(
        Row("VersionNamesTheProgramAndTheLicence", {"--version"})
            .printsOut({"velkor-join (Velkor) 2.0", "GPL version 3 or later", "NO WARRANTY"}),
        Row("HelpInOurOwnWordsWithinEightyColumns", {"--help"})
            .printsOut({"Usage: velkor-join", "-o, --output PATH", "--version", "--files FILE...",
                        "--md5, --sha1, --sha224, --sha256, --sha384, --sha512\n", "--blake2[=BITS]"})
            .neverPrints({"Excludes", "Needs:", "TEXT"}),
        Row("QuietPrintsNothingOnSuccess", {"-q", "@/disc.gi"}).printsNothing().writesImage({"disc.iso"}),
        Row("OutputFolderGetsTheMainFilesName", {"-q", "-o", "@/out/", "@/disc.gi"})
            .printsNothing()
            .writesImage({"out/disc.iso"})
            .leavesNo({"disc.iso"}),
        Row("OutputFolderGetsTheFirstFilesName",
            {"-q", "--files", "@/disc (11).gi", "@/disc (12).gi", "-o", "@/out/"})
            .printsNothing()
            .writesImage({"out/disc (11).iso"}),
        Row("OutputFolderThatDoesNotExistIsRefused", {"-o", "@/missing/", "@/disc.gi"})
            .exits(1)
            .saysOnStderr({"missing/disc.iso", "does not exist"})
            .leavesNo({"missing"}),
        Row("StandardOutputIsRefusedWithTheReason", {"-o", "-", "@/disc.gi"})
            .exits(2)
            .saysOnStderr({"-o -", "standard output"})
            .leavesNo({"disc.iso", "-"}),
        Row("Blake2bLengthNotOfWholeBytesIsRefused", {"--blake2=12", "@/disc.gi"})
            .exits(2)
            .saysOnStderr({"--blake2=12: the length is in bits, a multiple of 8 from 8 to 512"})
            .leavesNo({"disc.iso"}),
        Row("Blake2bLengthBeyond512IsRefused", {"--blake2=520", "@/disc.gi"})
            .exits(2)
            .saysOnStderr({"--blake2=520:", "b2sum -l"})
            .leavesNo({"disc.iso"}),
        Row("DataPartGivenNamesItsMainFile", {"@/disc (12).gi"})
            .exits(1)
            .saysOnStderr({"disc (12).gi: no data parts found", "give its main file", "/disc.gi"})
            .leavesNo({"disc (12).iso"}),
        Row("InterruptNamesSIGINT", {"-o", "@/disc.iso", "@/disc.gi"})
            .interruptedBy(SIGINT)
            .exits(130)
            .saysOnStderr({"interrupted (SIGINT)", "removed"})
            .leavesNo({"disc.iso"}),
        Row("InterruptNamesSIGTERM", {"-o", "@/disc.iso", "@/disc.gi"})
            .interruptedBy(SIGTERM)
            .exits(130)
            .saysOnStderr({"interrupted (SIGTERM)"})
            .leavesNo({"disc.iso"})),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
