// What is decided before a join writes anything: the parts, the inputs, the image and the output, on real
// files in a fresh folder.
#include "core/plan/join_plan.h"

#include "core/plan/join_ending.h"

#include "crafted_images.h"
#include "temp_dir.h"
#include "whole_disk.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace velkor;
using namespace velkor::testing;
using velkor::crafted::isoVolume;

namespace {

// What a case expects the plan to say: a name or a size left empty is not looked at; the output's problems
// and refusals always are.
struct Expected final {
    std::optional<JoinRefusal> refusal{}; // always looked at: none means the join may run
    // Compared along with the three names below, and just where the plan carries parts.
    bool gap = false;
    std::optional<std::string> missingPart{};    // file name
    std::optional<std::string> beyondGap{};      // file name
    std::optional<std::string> mainOfDataPart{}; // file name
    std::optional<InputProblem> inputProblem{};
    // Must be set whenever inputProblem is: the test dereferences it there without asking whether
    // it holds a name.
    std::optional<std::string> refusedInput{}; // file name
    // Tells how the image itself is judged, not whether the join may run. A short image that the
    // request allows still has false here, although its refusal stays empty.
    bool imageJoinsUnasked = true;
    std::optional<std::string> outputName{}; // file name, or a path under the folder
    // Compared as a whole vector, so both the order and the number of problems count; left out, it
    // demands that the output has none.
    std::vector<OutputProblem> outputProblems{};
    // Position in the plan's inputs counted from 0, so 1 is the second file of the list.
    std::optional<std::size_t> inputIsOutput{};
    // These two hold what the output decision answers when asked without and with force, free
    // space not being ignored in either. They do not depend on what the case's own request asked
    // for.
    std::optional<OutputProblem> refusalWithoutForce{};
    std::optional<OutputProblem> refusalWithForce{};
    std::optional<std::int64_t> totalSize{};
    std::optional<Completeness> verdict{};
};

// One row of the table: arrange runs inside the test, in that test's own fresh folder, so rows
// cannot see each other's files.
struct PlanCase {
    // Becomes the end of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    // Lays the files out in the folder and returns the request, its paths under that folder.
    std::function<JoinPlanRequest(const TempDir& dir)> arrange;
    Expected expected;
};

// The 1 before the number is a fixed part of the name: part(2) is "disc (12).gi".
std::string part(int number) {
    return "disc (1" + std::to_string(number) + ").gi";
}

// Files of these names and sizes that, joined in this order, make a whole disk image.
void wholeParts(const TempDir& dir, const std::vector<std::pair<std::string, std::size_t>>& parts) {
    // The image is made in one piece and then cut, so its full length has to be known before the
    // first file is written.
    std::size_t total = 0;
    for (const auto& [name, size] : parts)
        total += size;
    const std::string whole = wholeDiskBytes(total, 7);
    std::size_t at = 0;
    for (const auto& [name, size] : parts) {
        // Each file takes the bytes right after those of the file before it. For parts of 1000,
        // 2000 and 3000 bytes the cuts start at 0, 1000 and 3000.
        writeFile(dir / name, whole.substr(at, size));
        at += size;
    }
}

// Three parts of disc.gi, 1,000, 2,000 and 3,000 bytes, that make a whole image.
void threeParts(const TempDir& dir) {
    wholeParts(dir, {{part(1), 1000}, {part(2), 2000}, {part(3), 3000}});
}

// Three parts of disc.gi, 100, 200 and 300 bytes of letters: content that is no image.
void letterParts(const TempDir& dir) {
    // n = 1 gives 100 times 'b', n = 2 gives 200 times 'c' and n = 3 gives 300 times 'd', 600
    // bytes in all.
    for (int n = 1; n <= 3; ++n)
        writeFile(dir / part(n), std::string(static_cast<std::size_t>(n) * 100, static_cast<char>('a' + n)));
}

// Asks for a set by its main file. That file is just named: the helpers above write the data parts
// and no disc.gi, and the plan finds the parts from the name.
JoinPlanRequest setOf(const TempDir& dir, const std::string& output = {}) {
    JoinPlanRequest request;
    request.mainFile = dir.file("disc.gi");
    // An empty output is passed on empty, which leaves the name to the plan; put under the folder,
    // it would count as a path the user chose.
    request.output = output.empty() ? output : dir.file(output);
    return request;
}

// Asks for a list of files joined in the order of names, with no main file. Positions such as
// inputIsOutput count along this order.
JoinPlanRequest filesOf(const TempDir& dir, const std::vector<std::string>& names,
                        const std::string& output) {
    JoinPlanRequest request;
    for (const auto& name : names)
        request.files.push_back(dir.file(name));
    request.output = dir.file(output);
    return request;
}

class JoinPlanDecides : public ::testing::TestWithParam<PlanCase> {};

// Checks the plan stage by stage: parts, inputs, image, output, checksum files. It leaves early
// where a refusal ends what the case describes, so expectations for later stages have no effect in
// such a row.
TEST_P(JoinPlanDecides, EachDecisionWithItsReason) {
    TempDir dir;
    const Expected& e = GetParam().expected;
    const JoinPlan plan = planJoin(GetParam().arrange(dir));

    EXPECT_EQ(plan.refusal, e.refusal);
    // Holds in both directions: the output's refusal is filled in when the output is what stops
    // the join, and empty for any other refusal or none.
    EXPECT_EQ(plan.outputRefusal.has_value(), e.refusal == JoinRefusal::Output);
    // A request that lists its files need not have parts found for it, so this block is
    // conditional.
    if (plan.parts) {
        EXPECT_EQ(plan.parts->gap(), e.gap);
        if (e.missingPart) {
            EXPECT_EQ(plan.parts->missingPart, dir.file(*e.missingPart));
        }
        if (e.beyondGap) {
            EXPECT_EQ(plan.parts->beyondGap, dir.file(*e.beyondGap));
        }
        if (e.mainOfDataPart) {
            EXPECT_EQ(plan.parts->mainFileOfDataPart, dir.file(*e.mainOfDataPart));
        }
    }
    // With no complete set of parts there are no inputs to judge, so nothing below is compared for
    // these two refusals.
    if (e.refusal == JoinRefusal::PartMissing || e.refusal == JoinRefusal::NoParts)
        return;
    // Asserted rather than expected, because the block below dereferences both sides.
    ASSERT_EQ(plan.inputs.refusal.has_value(), e.inputProblem.has_value());
    if (e.inputProblem) {
        EXPECT_EQ(plan.inputs.refusal->problem, *e.inputProblem);
        EXPECT_EQ(plan.inputs.refusal->file, dir.file(*e.refusedInput));
        // The wording is left open, but a refused input has to come with some reason to show the
        // user.
        EXPECT_FALSE(plan.inputs.refusal->reason.empty());
        return;
    }
    if (e.totalSize) {
        EXPECT_EQ(plan.inputs.totalSize, *e.totalSize);
    }
    // Checked for each row that gets here, also when the join is refused for its output or a
    // checksum file: the image must be judged all the same.
    EXPECT_EQ(joinsUnasked(plan.image), e.imageJoinsUnasked) << plan.image.reason;
    if (e.verdict) {
        EXPECT_EQ(plan.image.state, *e.verdict) << plan.image.reason;
    }
    if (e.outputName) {
        EXPECT_EQ(plan.output.path, dir.file(*e.outputName));
    }
    EXPECT_EQ(plan.output.problems, e.outputProblems);
    EXPECT_EQ(plan.output.inputIsOutput, e.inputIsOutput);
    // The decision is asked directly, so a request that allows replacing still shows Exists here,
    // while its plan has no refusal.
    EXPECT_EQ(plan.output.refusal(false, false), e.refusalWithoutForce);
    // Force may lift Exists and nothing else in this table: an output that is an input, is a
    // folder or lies in a missing folder stays refused.
    EXPECT_EQ(plan.output.refusal(true, false), e.refusalWithForce);
    EXPECT_EQ(plan.verification.refusal.has_value(), e.refusal == JoinRefusal::ChecksumFile);
}

// A volume that declares 64 blocks of 2048 bytes; `held` of them are written, split in two parts.
void isoParts(const TempDir& dir, std::size_t held) {
    // The second parameter counts bytes, not blocks: 40 * 2048 keeps 81,920 of the 131,072 bytes
    // declared, cut into two parts of 40,960.
    const std::string image = isoVolume(64).substr(0, held);
    writeFile(dir / part(1), image.substr(0, held / 2));
    writeFile(dir / part(2), image.substr(held / 2));
}

// What a row leaves out keeps its default from Expected: no refusal, an image that joins unasked
// and an output without problems. The fields set must follow the order in which Expected declares
// them, as designated initializers require.
const PlanCase PlanCases[] = {
    {"SetJoinsBesideTheMainFile",
     [](const TempDir& d) {
         threeParts(d);
         return setOf(d);
     },
     {.outputName = "disc.iso", .totalSize = 6000, .verdict = Completeness::Complete}},
    {"GapBeforeALaterPartIsRefused",
     [](const TempDir& d) {
         threeParts(d);
         // Part 4 is absent while part 5 exists, so the set has a hole. Without this file the same
         // three parts are a complete set, as in the row above.
         writeFile(d / part(5), "past the gap");
         return setOf(d);
     },
     {.refusal = JoinRefusal::PartMissing, .gap = true, .missingPart = part(4), .beyondGap = part(5)}},
    {"NoPartsIsRefused", [](const TempDir& d) { return setOf(d); }, {.refusal = JoinRefusal::NoParts}},
    {"ADataPartGivenNamesItsMainFile",
     [](const TempDir& d) {
         threeParts(d);
         JoinPlanRequest request;
         // The request names "disc (12).gi" as the main file. The plan finds no parts for it, but
         // works out that it belongs to disc.gi.
         request.mainFile = d.file(part(2));
         return request;
     },
     {.refusal = JoinRefusal::NoParts, .mainOfDataPart = "disc.gi"}},
    {"ShortImageIsNotJoinedUnasked",
     [](const TempDir& d) {
         isoParts(d, 40 * 2048);
         return setOf(d);
     },
     {.refusal = JoinRefusal::Image, .imageJoinsUnasked = false, .totalSize = 40 * 2048}},
    {"ShortImageJoinedWhenAllowed",
     [](const TempDir& d) {
         isoParts(d, 40 * 2048);
         JoinPlanRequest request = setOf(d);
         // Lifts the refusal and leaves the judgement alone, so imageJoinsUnasked is still false
         // in this row.
         request.allowShort = true;
         return request;
     },
     {.imageJoinsUnasked = false}},
    // A Global Image set claims a disc image: content that is none is no image as claimed.
    {"UnrecognisedSetIsNotJoinedUnasked",
     [](const TempDir& d) {
         letterParts(d);
         return setOf(d);
     },
     {.refusal = JoinRefusal::Image,
      .imageJoinsUnasked = false,
      .totalSize = 600,
      .verdict = Completeness::NotRecognised}},
    {"UnrecognisedSetJoinedWhenAllowed",
     [](const TempDir& d) {
         letterParts(d);
         JoinPlanRequest request = setOf(d);
         // The same permission that covers a short image also covers content that is not
         // recognised.
         request.allowShort = true;
         return request;
     },
     {.imageJoinsUnasked = false, .verdict = Completeness::NotRecognised}},
    // A list claims nothing by itself: only an output named as a disc image does.
    {"UnrecognisedListIntoAPlainNameJoins",
     [](const TempDir& d) {
         letterParts(d);
         return filesOf(d, {part(1), part(2), part(3)}, "out.bin");
     },
     {.outputName = "out.bin", .totalSize = 600, .verdict = Completeness::NotRecognised}},
    {"UnrecognisedListIntoAnIsoIsNotJoinedUnasked",
     [](const TempDir& d) {
         letterParts(d);
         // Same files as in the row above; the .iso ending alone turns the unrecognised content
         // into a refusal.
         return filesOf(d, {part(1), part(2), part(3)}, "out.iso");
     },
     {.refusal = JoinRefusal::Image, .imageJoinsUnasked = false, .verdict = Completeness::NotRecognised}},
    {"WholeImageJoinsUnasked",
     [](const TempDir& d) {
         isoParts(d, 64 * 2048);
         return setOf(d);
     },
     {.totalSize = 64 * 2048}},
    {"MissingFileInTheList",
     [](const TempDir& d) {
         threeParts(d);
         // The bad name stands between two good ones, so the refusal has to point at that very
         // file and not at the first or last of the list.
         return filesOf(d, {part(1), "absent", part(2)}, "out.iso");
     },
     {.refusal = JoinRefusal::Input, .inputProblem = InputProblem::Missing, .refusedInput = "absent"}},
    {"FolderInTheList",
     [](const TempDir& d) {
         threeParts(d);
         fs::create_directory(d / "afolder");
         return filesOf(d, {part(1), "afolder"}, "out.iso");
     },
     {.refusal = JoinRefusal::Input, .inputProblem = InputProblem::IsAFolder, .refusedInput = "afolder"}},
    {"PipeInTheList",
     [](const TempDir& d) {
         threeParts(d);
         ::mkfifo(d.file("pipe").c_str(), 0600);
         // Opening a pipe that nobody writes to normally blocks, so a plan that opened this input
         // to look inside would hang instead of refusing it.
         return filesOf(d, {part(1), "pipe"}, "out.iso");
     },
     {.refusal = JoinRefusal::Input, .inputProblem = InputProblem::NotARegularFile, .refusedInput = "pipe"}},
    {"InputIsTheOutputWhateverTheForce",
     [](const TempDir& d) {
         threeParts(d);
         JoinPlanRequest request = filesOf(d, {part(1), part(2)}, part(2));
         // Force is given on purpose. The output is the second input, so both problems are listed,
         // and InputIsOutput still refuses once Exists is waived.
         request.replaceExisting = true;
         return request;
     },
     {.refusal = JoinRefusal::Output,
      .outputProblems = {OutputProblem::InputIsOutput, OutputProblem::Exists},
      .inputIsOutput = 1,
      .refusalWithoutForce = OutputProblem::InputIsOutput,
      .refusalWithForce = OutputProblem::InputIsOutput}},
    {"ExistingOutputNeedsForce",
     [](const TempDir& d) {
         threeParts(d);
         writeFile(d / "disc.iso", "an older image");
         return setOf(d);
     },
     {.refusal = JoinRefusal::Output,
      .outputProblems = {OutputProblem::Exists},
      .refusalWithoutForce = OutputProblem::Exists}},
    {"ExistingOutputReplacedWhenAsked",
     [](const TempDir& d) {
         threeParts(d);
         writeFile(d / "disc.iso", "an older image");
         JoinPlanRequest request = setOf(d);
         // The existing file stays listed as a problem, since a front end may want to mention it,
         // but it no longer refuses the join.
         request.replaceExisting = true;
         return request;
     },
     {.outputProblems = {OutputProblem::Exists}, .refusalWithoutForce = OutputProblem::Exists}},
    {"OutputFolderMissing",
     [](const TempDir& d) {
         threeParts(d);
         return setOf(d, "missing/out.iso");
     },
     {.refusal = JoinRefusal::Output,
      .outputName = "missing/out.iso",
      .outputProblems = {OutputProblem::FolderMissing},
      .refusalWithoutForce = OutputProblem::FolderMissing,
      .refusalWithForce = OutputProblem::FolderMissing}},
    {"OutputIsAFolder",
     [](const TempDir& d) {
         threeParts(d);
         fs::create_directory(d / "out.iso");
         return setOf(d, "out.iso");
     },
     {.refusal = JoinRefusal::Output,
      .outputProblems = {OutputProblem::IsAFolder},
      .refusalWithoutForce = OutputProblem::IsAFolder,
      .refusalWithForce = OutputProblem::IsAFolder}},
    {"OutputNamingAFolderGoesInIt",
     [](const TempDir& d) {
         threeParts(d);
         fs::create_directory(d / "out");
         // The slash at the end marks the output as a folder, and the image gets the name it would
         // have had beside the main file.
         return setOf(d, "out/");
     },
     {.outputName = "out/disc.iso"}},
    {"ListIntoAFolderIsNamedAfterTheFirstFile",
     [](const TempDir& d) {
         // The bytes are cut in the order of the list, part 2 first, so that joining in that order
         // gives a whole image.
         wholeParts(d, {{part(2), 2000}, {part(1), 1000}});
         fs::create_directory(d / "out");
         // The first file is "disc (12).gi"; without its last three characters and with .iso
         // added, the output is "out/disc (12).iso".
         return filesOf(d, {part(2), part(1)}, "out/");
     },
     {.outputName = "out/" + part(2).substr(0, part(2).size() - 3) + ".iso", .totalSize = 3000}},
    {"ChecksumFileGivenThatCannotBeRead",
     [](const TempDir& d) {
         threeParts(d);
         JoinPlanRequest request = setOf(d);
         // A checksum file the user names must be usable: one that cannot be read refuses the join
         // instead of being passed over.
         request.verifyFiles.push_back(d.file("absent.sha256"));
         return request;
     },
     {.refusal = JoinRefusal::ChecksumFile}},
    {"ChecksumFileGivenThatVerifiesNothingHere",
     [](const TempDir& d) {
         threeParts(d);
         // The line is well formed, 64 hex digits and a name, but other.iso is neither a part nor
         // the output, so it has nothing to verify here.
         writeFile(d / "other.sha256", std::string(64, 'a') + "  other.iso\n");
         JoinPlanRequest request = setOf(d);
         request.verifyFiles.push_back(d.file("other.sha256"));
         return request;
     },
     {.refusal = JoinRefusal::ChecksumFile}},
    {"TotalCommanderRecordNamesTheImage",
     [](const TempDir& d) {
         wholeParts(d, {{"disc.001", 1000}, {"disc.002", 2000}});
         // Without this record the image would be called just "disc", as the next row shows; the
         // size given is that of both parts together, 1000 + 2000.
         writeFile(d / "disc.crc", "filename=disc.iso\r\nsize=3000\r\ncrc32=01234567\r\n");
         JoinPlanRequest request;
         request.mainFile = d.file("disc.001");
         return request;
     },
     {.outputName = "disc.iso", .totalSize = 3000}},
    {"TotalCommanderRecordThatLeadsOutOfTheFolderNamesNothing",
     [](const TempDir& d) {
         wholeParts(d, {{"disc.001", 1000}, {"disc.002", 2000}});
         // A name with a folder step in it is ignored, and the output falls back to the main
         // file's name without .001, inside the folder.
         writeFile(d / "disc.crc", "filename=../disc.iso\nsize=3000\ncrc32=01234567\n");
         JoinPlanRequest request;
         request.mainFile = d.file("disc.001");
         return request;
     },
     {.outputName = "disc", .totalSize = 3000}},
};

INSTANTIATE_TEST_SUITE_P(Cases, JoinPlanDecides, ::testing::ValuesIn(PlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The free space, measured and too small or not measurable at all, is waived only when asked.
TEST(JoinPlanOutput, SpaceThatLooksShortIsWaivedOnlyWhenIgnored) {
    TempDir dir;
    threeParts(dir);
    // The needed size is passed separately below, so one input is enough; its own 1000 bytes play
    // no role.
    const std::vector<std::string> inputs{dir.file(part(1))};
    const std::int64_t freeBytes = freeBytesForOutput(dir.file("out.iso"));
    ASSERT_GE(freeBytes, 0);

    // Far more than is free: other tests free space on the same volume meanwhile.
    const std::int64_t needed = freeBytes + (std::int64_t(1) << 40);
    // The margin on top of the free bytes is 2 to the power 40, one tebibyte. It is shifted as a
    // 64-bit value because it does not fit in an int.
    const OutputDecision tooMuch = decideOutput(inputs, needed, dir.file("out.iso"));
    EXPECT_EQ(tooMuch.problems, std::vector{OutputProblem::SpaceShort});
    EXPECT_TRUE(tooMuch.spaceLooksShort());
    // The first argument is force, which does not waive the space; the second, in the next check,
    // does.
    EXPECT_EQ(tooMuch.refusal(true, false), OutputProblem::SpaceShort);
    EXPECT_EQ(tooMuch.refusal(false, true), std::nullopt);
    EXPECT_EQ(tooMuch.neededBytes, needed);

    // A folder that loops on itself cannot be looked into, so its volume cannot be measured.
    ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
    // Zero bytes are needed, so a lack of room cannot be the cause: being unable to measure is a
    // problem of its own.
    const OutputDecision unmeasurable = decideOutput(inputs, 0, dir.file("loop/out.iso"));
    EXPECT_EQ(unmeasurable.problems,
              (std::vector{OutputProblem::FolderMissing, OutputProblem::SpaceUnmeasurable}));
    // Callers need one question for both cases: space measured as too small and space that could
    // not be measured.
    EXPECT_TRUE(unmeasurable.spaceLooksShort());
}

TEST(JoinPlanOutput, TheLastLookBeforeCreatingNamesTheInputThatIsTheOutput) {
    TempDir dir;
    threeParts(dir);
    const std::vector<std::string> inputs{dir.file(part(1)), dir.file(part(2))};
    // Has to run before the folder is made below. The same path is asked about twice, and the
    // existence of "sub" is all that changes between the two answers.
    const auto refusal = inputIsOutputRefusal(inputs, dir.file("sub/../" + part(2)));
    fs::create_directory(dir / "sub");
    // The path is spelled differently from the input yet leads to the same file, so comparing the
    // strings would miss it.
    const auto spelled = inputIsOutputRefusal(inputs, dir.file("sub/../" + part(2)));
    ASSERT_TRUE(spelled);
    // The refusal names the input as it was listed, not as the output path spelled it.
    EXPECT_EQ(spelled->file, dir.file(part(2)));
    EXPECT_EQ(spelled->reason, "this input is the output file itself");
    EXPECT_FALSE(refusal) << "no such folder: no such file";
    EXPECT_FALSE(inputIsOutputRefusal(inputs, dir.file("other.iso")));
}

// Every total counts a file that was missing when listed as -1, and a present one at its size.
TEST(ListedTotal, CountsAMissingFileAsMinusOne) {
    TempDir dir;
    writeFile(dir / "a", std::string(50, 'a'));
    const std::vector<std::optional<FileStamp>> stamps{stampOf(dir.file("a")), stampOf(dir.file("absent")),
                                                       stampOf(dir.path().string())};
    EXPECT_EQ(listedSize(stamps[0]), 50);
    EXPECT_EQ(listedSize(stamps[1]), -1);
    EXPECT_EQ(listedSize(stamps[2]), -1) << "a folder counts as missing";
    // The present file and the two missing ones add up as 50 - 1 - 1.
    EXPECT_EQ(listedTotal(stamps), 48);
    EXPECT_EQ(listedTotal({}), 0);
}

// A front end taking the stages one by one, between its questions, comes to what planJoin decides; a file
// listed and changed since is refused as the join would refuse it, before anything is written.
TEST(JoinPlanStages, TakenOneByOneTheyDecideAsTheWholePlanAndKeepTheListedMeasures) {
    TempDir dir;
    threeParts(dir);
    const JoinPlanRequest request = setOf(dir, "out.iso");
    // This stage already settles the output's path, so a front end can show or ask about it before
    // planOutput looks for problems there.
    JoinPlan staged = planInputs(request);
    ASSERT_FALSE(staged.refusal);
    EXPECT_EQ(staged.output.path, dir.file("out.iso"));
    planOutput(staged, request);
    // Comes last: it relies on the inputs and the output that the two stages before it put into
    // the same plan.
    planStart(staged, request);
    const JoinPlan whole = planJoin(request);
    EXPECT_EQ(staged.files, whole.files);
    EXPECT_EQ(staged.refusal, whole.refusal);
    EXPECT_EQ(staged.output.problems, whole.output.problems);
    EXPECT_EQ(staged.inputs.totalSize, 6000);

    JoinPlanRequest list;
    list.files = {dir.file(part(1)), dir.file(part(2))};
    for (const auto& file : list.files)
        list.listed.push_back(stampOf(file));
    // Rewritten after its stamp was taken, growing from 2000 to 2500 bytes, so the stamp no longer
    // fits the file.
    writeFile(dir / part(2), std::string(2500, 'x'));
    list.output = dir.file("list.iso");
    list.allowShort = true; // two of the three parts
    JoinPlan listed = planInputs(list);
    // 1000 + 2000 from the stamps; measuring the files again would give 3500. The change is
    // reported by planStart, not here.
    EXPECT_EQ(listed.inputs.totalSize, 3000) << "the sizes as listed";
    planOutput(listed, list);
    planStart(listed, list);
    EXPECT_EQ(listed.refusal, JoinRefusal::Start);
    ASSERT_TRUE(listed.startRefusal);
    EXPECT_EQ(listed.startRefusal->file, dir.file(part(2)));
    EXPECT_FALSE(fs::exists(dir / "list.iso"));
}

// What warns at the end: an image not proven whole, or nothing verified while a checksum file was of no use.
TEST(JoinEnding, WarnsWhenTheImageIsNotProvenOrNoChecksumFileVerifiedIt) {
    TempDir dir;
    // With a single entry the helper writes the whole image into one file.
    wholeParts(dir, {{"whole.iso", 40000}});
    writeFile(dir / "letters.iso", std::string(40000, 'a'));
    PlannedVerification none;
    PlannedVerification unusable;
    ChecksumFileAccount otherFiles;
    otherFiles.path = dir.file("MD5SUMS");
    otherFiles.state = ChecksumFileAccount::State::NoEntry;
    // Stands for a checksum file that was found but has no entry for this join, which differs from
    // having no checksum file at all.
    unusable.files.push_back(otherFiles);
    const std::vector<std::string> verified{"SHA256 of the image (SHA256SUMS, line 1)"};

    // Nothing was verified, but there was no checksum file either, so a whole image is enough to
    // end without a warning.
    EXPECT_FALSE(judgeEnding(dir.file("whole.iso"), 40000, none, {}).warns);
    EXPECT_EQ(judgeEnding(dir.file("whole.iso"), 40000, none, {}).image.state, Completeness::Complete);
    EXPECT_TRUE(judgeEnding(dir.file("letters.iso"), 40000, none, {}).warns) << "content not recognised";
    // Same image as before: the useless checksum file alone brings the warning, and the next check
    // shows that one verified digest takes it away.
    EXPECT_TRUE(judgeEnding(dir.file("whole.iso"), 40000, unusable, {}).warns);
    EXPECT_FALSE(judgeEnding(dir.file("whole.iso"), 40000, unusable, verified).warns);
    // A verified digest does not make up for content that is not recognised: either reason is
    // enough to warn.
    EXPECT_TRUE(judgeEnding(dir.file("letters.iso"), 40000, unusable, verified).warns);
}

} // namespace
