// The command line read as getopt_long reads it: each usage error in coreutils' words, its own line and
// then the pointer to --help on stderr, exit 2, nothing joined; and the forms that must still reach the join.
#include "cli_test_support.h"
#include "whole_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

namespace {

using namespace velkor::testing;
using ::testing::HasSubstr;
using ::testing::Not;

// Rows with exit 2 compare stderr whole and end with this line, newline included, while the other
// rows assert it is absent. A change to the program's wording has to be made here too, or the
// second check would pass for the wrong reason.
const std::string TryHelp = "Try 'velkor-join --help' for more information.\n";

// One command line and what it must give. The rows fill the members by position, so a member added
// anywhere but at the end shifts the values of the rows below. The exit code also picks how
// strictly the output is compared: 2 means exact text, anything else means pieces of it.
struct ArgumentCase final {
    std::string name;
    std::vector<std::string> args; // run in a folder holding disc.gi and its two parts, a whole disk
    int exitCode = 2;
    std::string err;   // exit 2: stderr without the prefix and the pointer to --help; else a piece of it
    std::string out{}; // a piece of stdout, for the rows that reach the join; those of exit 2 print nothing
};

// GoogleTest prints the parameter of a failing test through this; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ArgumentCase& c) {
    return out << c.name;
}

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, AreReadAsGetoptReadsThem) {
    const ArgumentCase& c = GetParam();
    TempDir dir;
    // The two parts are 1048576 and 1048593 bytes, so they differ in length by 17.
    const auto parts = wholeDiskParts({1 << 20, (1 << 20) + 17}, 5);
    writeFile(dir / "disc.gi", "main file");
    writeFile(dir / "disc (11).gi", parts[0]);
    writeFile(dir / "disc (12).gi", parts[1]);
    // Taken after the inputs are written and before the run, so any difference found at the end
    // was made by the join itself.
    const Snapshot before = snapshotOf(dir.path());

    // The rows use bare names such as disc.gi and out.iso, which resolve only because the join
    // runs inside the temporary folder. That also puts a stray output where the second snapshot
    // sees it.
    const RunResult result = runJoin(c.args, dir.path());

    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    // The row gives only the middle of the message. For "missing operand" the whole of stderr has
    // to be "velkor-join: missing operand", a newline, then the pointer to --help, so an extra
    // warning fails the row as well.
    if (c.exitCode == 2) {
        EXPECT_EQ(result.err, "velkor-join: " + c.err + "\n" + TryHelp);
        EXPECT_EQ(result.out, "");
    } else {
        // These rows got past the command line, so stderr may hold other messages of the join and
        // only a piece is looked for. The missing pointer to --help shows that the failure, if
        // there is one, was not reported as a usage error.
        EXPECT_THAT(result.err, HasSubstr(c.err));
        EXPECT_THAT(result.err, Not(HasSubstr(TryHelp)));
        EXPECT_THAT(result.out, HasSubstr(c.out));
    }
    // Refused or dry, no row may join, nor leave anything behind.
    EXPECT_EQ(snapshotOf(dir.path()), before);
}

// Every flag, given a value: getopt_long refuses it, where CLI11 took --dry-run=0 for "join".
std::vector<ArgumentCase> flagsWithValues() {
    // Three values for each of thirteen flags give 39 rows, which rows() appends to the
    // handwritten ones.
    std::vector<ArgumentCase> rows;
    for (const std::string value : {"0", "yes", ""}) {
        for (const char* flag :
             {"--dry-run", "--force", "--ignore-space", "--allow-short", "--quiet", "--md5", "--sha1",
              "--sha224", "--sha256", "--sha384", "--sha512", "--help", "--version"}) {
            // "--dry-run", "yes": DryRunWithValue_yes
            std::string name;
            // GoogleTest allows only letters, digits and underscores in a test name, so the dashes
            // are dropped and a letter that follows one is capitalised. In "--dry-run" the d and
            // the r each come after a dash, which gives DryRun. Looking one character back stays
            // inside the string because each flag begins with a dash, and a dash itself is never
            // looked back from.
            for (const char* letter = flag; *letter != '\0'; ++letter) {
                if (*letter != '-')
                    name += letter[-1] == '-' ? static_cast<char>(std::toupper(*letter)) : *letter;
            }
            // Both the flag and the value go into the name, since two rows of one suite may not
            // share a name.
            name += "WithValue_" + (value.empty() ? "empty" : value);
            // The argument is built as one word, "--dry-run=yes", because a separate "yes" would
            // be read as an operand. The expected message names the option without its value.
            rows.push_back({name,
                            {std::string(flag) + "=" + value, "disc.gi"},
                            2,
                            "option '" + std::string(flag) + "' doesn't allow an argument"});
        }
    }
    return rows;
}

std::vector<ArgumentCase> rows() {
    // This is the second line of the message for a bad level, shared by the two rows that expect
    // it. Those rows put a newline before it, so the pointer to --help comes third.
    const std::string validLevels =
        "Valid arguments are: 'idle', 'below-normal', 'normal', 'high', 'realtime'";
    // In a cluster, letters are read in turn until one takes a value, and that one swallows the
    // rest of the word. So "-odd.gi" means -o with the path "dd.gi", which leaves no operand, and
    // "-fno-x.iso" means -f, -n and an output of "-x.iso". Each row that gets as far as the join
    // either carries -n, the dry run, or names a file that is not in the folder; a new one must do
    // the same, because the test demands an unchanged folder.
    std::vector<ArgumentCase> rows = {
        {"UnknownLongOption", {"--bogus", "disc.gi"}, 2, "unrecognized option '--bogus'"},
        {"UnknownLongOptionWithValue", {"disc.gi", "--bogus=3"}, 2, "unrecognized option '--bogus=3'"},
        {"ThreeDashes", {"---dry-run", "disc.gi"}, 2, "unrecognized option '---dry-run'"},
        {"UnknownShortOption", {"-z", "disc.gi"}, 2, "invalid option -- 'z'"},
        {"UnknownShortOptionInCluster", {"-nzf", "disc.gi"}, 2, "invalid option -- 'z'"},
        {"EqualsInShortCluster", {"-n=1", "disc.gi"}, 2, "invalid option -- '='"},
        {"EqualsAfterQuiet", {"-q=1", "disc.gi"}, 2, "invalid option -- '='"},
        {"DigitAfterFlag", {"-n1", "disc.gi"}, 2, "invalid option -- '1'"},
        {"DashInShortCluster", {"-n-", "disc.gi"}, 2, "invalid option -- '-'"},
        {"SetLikeAnOptionWithoutDashDash", {"-odd.gi"}, 2, "missing operand"},
        {"SetLikeAnUnknownOption", {"-weird.gi"}, 2, "invalid option -- 'w'"},
        {"ShortOutputWithoutValue", {"disc.gi", "-o"}, 2, "option requires an argument -- 'o'"},
        {"ShortOutputEndingCluster", {"disc.gi", "-no"}, 2, "option requires an argument -- 'o'"},
        {"LongOutputWithoutValue", {"disc.gi", "--output"}, 2, "option '--output' requires an argument"},
        {"PriorityWithoutLevel", {"disc.gi", "--priority"}, 2, "option '--priority' requires an argument"},
        {"FilesWithoutFiles", {"-o", "out.iso", "--files"}, 2, "option '--files' requires an argument"},
        {"VerifyWithoutFile", {"disc.gi", "--verify"}, 2, "option '--verify' requires an argument"},
        {"CheckWithoutImage", {"--check"}, 2, "option '--check' requires an argument"},
        {"UnknownPriority",
         {"--priority", "fast", "disc.gi"},
         2,
         "invalid argument 'fast' for '--priority'\n" + validLevels},
        {"EmptyPriority",
         {"--priority=", "disc.gi"},
         2,
         "invalid argument '' for '--priority'\n" + validLevels},
        {"NothingToJoin", {}, 2, "missing operand"},
        {"OnlyFlags", {"-nf"}, 2, "missing operand"},
        {"EmptyOutputAfterEquals", {"--output=", "disc.gi"}, 2, "the output path is empty"},
        {"EmptyCheckAfterEquals", {"--check="}, 2, "the file to check is empty"},
        {"EmptyChecksumFile", {"--verify=", "-n", "disc.gi"}, 2, "the checksum file's name is empty"},
        {"EmptyFileInList",
         {"--files", "", "disc (11).gi", "-o", "out.iso"},
         2,
         "a file name after --files is empty"},
        {"EmptyBlake2Length",
         {"--blake2=", "disc.gi"},
         2,
         "--blake2=: the length is in bits, a multiple of 8 from 8 to 512, as b2sum -l takes it"},
        {"Blake2LengthNotOfWholeBytes",
         {"--blake2=12", "disc.gi"},
         2,
         "--blake2=12: the length is in bits, a multiple of 8 from 8 to 512, as b2sum -l takes it"},
        {"TwoOutputs", {"-o", "a.iso", "--output", "b.iso", "disc.gi"}, 2, "multiple output files specified"},
        {"TwoPriorities",
         {"--priority", "idle", "--priority=high", "disc.gi"},
         2,
         "multiple priority levels specified"},
        {"TwoImagesToCheck",
         {"--check", "a.iso", "--check", "b.iso"},
         2,
         "multiple images to check specified"},
        {"CheckWithJoinOption", {"--check", "disc (11).gi", "-n"}, 2, "cannot combine --check and --dry-run"},
        {"CheckWithDigest",
         {"--check", "disc (11).gi", "--blake2"},
         2,
         "cannot combine --check and --blake2"},
        {"CheckWithSet", {"--check", "disc (11).gi", "disc.gi"}, 2, "extra operand 'disc.gi'"},
        {"SetWithFileList",
         {"disc.gi", "--files", "disc (11).gi", "disc (12).gi", "-o", "out.iso"},
         2,
         "extra operand 'disc.gi'"},
        {"DashDashEndsAFileListAndTheOptions",
         {"--files", "disc (11).gi", "disc (12).gi", "--", "-o", "out.iso"},
         2,
         "extra operand '-o'"},
        {"DashDashEndsAFileListGivenWithEquals",
         {"--files=disc (11).gi", "disc (12).gi", "--", "-x"},
         2,
         "extra operand '-x'"},
        {"FileListOfOne",
         {"--files", "disc (11).gi", "-o", "out.iso"},
         2,
         "--files needs at least two files"},
        {"TwoSetsToOneOutputFile",
         {"-o", "out.iso", "disc.gi", "disc.gi"},
         2,
         "-o names one output file; with several sets, give a folder (-o DIR/) or no -o"},
        {"UnprintableOption", {"--a\nb"}, 2, "unrecognized option '--a'$'\\n''b'"},
        // What must still reach the join.
        {"ShortFlagsClustered", {"-nf", "disc.gi"}, 0, "", "total of 2 files, to disc.iso"},
        {"ClusterEndingInOutputWithItsValue", {"-fno-x.iso", "disc.gi"}, 0, "", "to -x.iso"},
        {"OutputTakesTheNextArgumentWhatever", {"-n", "-o", "-n.iso", "disc.gi"}, 0, "", "to -n.iso"},
        {"LongOutputWithEquals", {"-n", "--output=-y.iso", "disc.gi"}, 0, "", "to -y.iso"},
        {"FileListWithEquals",
         {"-n", "--files=disc (11).gi", "disc (12).gi", "-o", "f.iso"},
         0,
         "",
         "to f.iso"},
        {"Blake2WithLength", {"--blake2=256", "lone.gi"}, 1, "lone.gi: No such file or directory"},
        {"DashDashBeforeASetLikeAnOption", {"--", "-odd.gi"}, 1, "-odd.gi: No such file or directory"},
        {"DashDashAfterASet",
         {"-n", "disc.gi", "--", "-odd.gi"},
         1,
         "-odd.gi: No such file or directory",
         "to disc.iso"},
    };
    // Held in a variable so that begin and end come from the same vector; two calls would give
    // iterators into two different ones.
    const auto flags = flagsWithValues();
    rows.insert(rows.end(), flags.begin(), flags.end());
    return rows;
}

// The row's name becomes the end of the test's name, so it has to be unique among the handwritten
// and generated rows and free of dashes and spaces.
INSTANTIATE_TEST_SUITE_P(Rows, Arguments, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

} // namespace
