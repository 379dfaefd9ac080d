/*
 * Turns an already computed join plan into sentences for the user, and returns them as strings
 * instead of printing them. A refusal goes through one switch, which hands the image, output and
 * parts cases to helpers and takes the rest straight from the plan. Warnings are gathered
 * separately and do not depend on whether the plan refuses. Both paths read optional fields of the
 * plan without testing each one, so they rely on the planner having filled the fields that belong
 * to the outcome it recorded.
 */
#include "cli/join_words.h"

#include "cli/join_command.h"
#include "core/base/path_names.h"
#include "core/base/text_format.h"

namespace velkor::cli {

namespace {

std::string bytesText(std::int64_t bytes) {
    return byteCountText(bytes, ",");
}

// A set with a gap, or a name that gives no parts.
std::string partsRefusalText(const FoundParts& parts, const std::string& mainFile) {
    // A gap is tested first because its message names two concrete files; gap() must imply that
    // both missingPart and beyondGap are set, as they are dereferenced unchecked.
    if (parts.gap())
        return displayName(*parts.missingPart) + ": this part is missing, but " +
               displayName(*parts.beyondGap) + " exists; the image would be incomplete";
    if (parts.nameProblem)
        return displayName(mainFile) + ": " + *parts.nameProblem;
    return displayName(mainFile) + ": no data parts found (looked for " +
           displayName(partFileName(mainFile, 1)) + ")" +
           (parts.mainFileOfDataPart
                ? "; this is a data part: give its main file " + displayName(*parts.mainFileOfDataPart)
                : std::string());
}

// Why the image the inputs make is not joined unasked: the verdict, and what it means for the inputs.
std::string imageRefusalText(const ImageVerdict& verdict, const char* kind) {
    // The only state whose text does not offer --allow-short.
    if (verdict.state == Completeness::NotOneFile)
        return verdict.reason;
    // No byte count here, unlike the states below: the reason alone explains why there is no
    // verdict.
    if (verdict.state == Completeness::CannotCheck)
        return "cannot check the image: " + verdict.reason + "; use --allow-short to join it anyway";
    if (verdict.state == Completeness::NotRecognised)
        return std::string("the ") + kind + " hold " + bytesText(verdict.heldBytes) + ": " +
               verdictConsequence(verdict, kind) + " (" + verdict.reason +
               "), so whether it is complete cannot be told; use --allow-short to join it anyway";
    // Reached by every state not handled above, so a new Completeness value gets this wording
    // unless it has its own branch.
    return std::string("the ") + kind + " hold " + bytesText(verdict.heldBytes) + ": " +
           verdictText(verdict, ",") + "; " + verdictConsequence(verdict, kind) +
           "; use --allow-short to join it anyway";
}

std::string outputRefusalText(const JoinPlan& plan, OutputProblem problem) {
    const OutputDecision& output = plan.output;
    const std::string name = displayName(output.path);
    switch (problem) {
    case OutputProblem::FolderMissing:
        return name + ": the output's folder " + displayName(output.folder) + " does not exist";
    case OutputProblem::ReadOnlyFolder:
        return name + ": the output's folder " + displayName(output.folder) +
               " is on a read-only file system";
    // Led by the input, not the output: inputIsOutput is an index into plan.files, so 2 names the
    // third file joined.
    case OutputProblem::InputIsOutput:
        return displayName(plan.files[*output.inputIsOutput]) + ": this input is the output file " + name;
    case OutputProblem::IsAFolder:
        return name + ": " + IsAFolderReason;
    case OutputProblem::Exists:
        return name + ": already exists (use --force to replace it)";
    case OutputProblem::ReadOnlyFile:
        return name + ": " + ReadOnlyFileReason;
    // Only the needed size is quoted, since there is no measured free space to set against it.
    case OutputProblem::SpaceUnmeasurable:
        return name + ": the free space of its volume cannot be measured; " + bytesText(output.neededBytes) +
               " are needed (use --ignore-space to go on)";
    case OutputProblem::SpaceShort:
        return name + ": not enough free space: " + bytesText(output.neededBytes) + " needed, " +
               bytesText(output.freeBytes) + " available (use --ignore-space to go on)";
    }
    // Each case returns, so only a value without a case gets here.
    return name;
}

// What the plan learnt about a split set's member 0: left out as no data, or perhaps missing.
std::optional<std::string> firstMemberNotice(const JoinPlan& plan) {
    // At most one notice is given, and a member left out takes precedence. Both branches read
    // plan.files.front(), so the caller must rule out an empty list.
    if (plan.leftOutFirstMember)
        return displayName(*plan.leftOutFirstMember) + ": left out: the image is whole from " +
               displayName(plan.files.front()) +
               " on and not with it, so it is taken for an information file";
    if (plan.firstMemberMaybeMissing)
        return displayName(plan.files.front()) +
               ": the content of this set is not recognised; if it was numbered from " +
               fileNameOf(*plan.firstMemberMaybeMissing) + ", that member is missing";
    return std::nullopt;
}

} // namespace

// Returns string literals, so the pointer stays valid after the plan is gone.
const char* inputKindOf(const JoinPlan& plan) {
    return plan.split || plan.parts ? "parts" : "files";
}

std::optional<JoinRefusalText> refusalTextOf(const JoinPlan& plan, const std::string& mainFile) {
    if (!plan.refusal)
        return std::nullopt;
    // Each kind of refusal reads its own detail: PartMissing and NoParts need plan.parts,
    // NoOutputName needs plan.split, Output needs plan.outputRefusal. Except for NoOutputName, the
    // exit code stays at its default of 1.
    switch (*plan.refusal) {
    case JoinRefusal::PartMissing:
    case JoinRefusal::NoParts:
        return JoinRefusalText{partsRefusalText(*plan.parts, mainFile)};
    case JoinRefusal::SplitSet:
        return JoinRefusalText{plan.splitRefusal};
    case JoinRefusal::NoOutputName:
        // As --files without -o: the command line lacks what only its user can give.
        return JoinRefusalText{displayName(mainFile) + ": the names of this set (" +
                                   schemeText(plan.split->scheme, fileNameOf(plan.split->members.front())) +
                                   ") give the image no name; give the output file with -o",
                               UsageError};
    case JoinRefusal::Input:
        return JoinRefusalText{displayName(plan.inputs.refusal->file) + ": " + plan.inputs.refusal->reason};
    // An empty mainFile falls back to the first input: with files a.bin and b.bin and neither
    // split nor parts, the line starts "a.bin: the files hold" when the image is not recognised.
    case JoinRefusal::Image:
        return JoinRefusalText{displayName(mainFile.empty() ? plan.files.front() : mainFile) + ": " +
                               imageRefusalText(plan.image, inputKindOf(plan))};
    case JoinRefusal::Output:
        return JoinRefusalText{outputRefusalText(plan, *plan.outputRefusal)};
    case JoinRefusal::ChecksumFile:
        return JoinRefusalText{plan.verification.refusal->message()};
    case JoinRefusal::Start:
        return JoinRefusalText{plan.startRefusal->message()};
    }
    return std::nullopt;
}

std::vector<std::string> warningsOf(const JoinPlan& plan, const std::string& mainFile) {
    std::vector<std::string> warnings;
    // A gap found by name says all there is to say of the set.
    if (plan.parts && plan.parts->probedUpTo && !plan.parts->gap())
        warnings.push_back(displayName(openableFolder(folderOf(mainFile))) +
                           ": the folder cannot be listed (" + plan.parts->whyNotListed +
                           "); parts past the last one found were looked for by name up to " +
                           displayName(fileNameOf(*plan.parts->probedUpTo)) + " only");
    // The test for files guards the front() calls in firstMemberNotice.
    if (plan.split && !plan.files.empty())
        if (auto notice = firstMemberNotice(plan))
            warnings.push_back(std::move(*notice));
    const PlannedVerification& verification = plan.verification;
    warnings.insert(warnings.end(), verification.notices.begin(), verification.notices.end());
    // Checksum files that do verify add no line; each other one adds its own, after the general
    // notices.
    for (const ChecksumFileAccount& account : verification.files) {
        if (account.state != ChecksumFileAccount::State::Verifies)
            warnings.push_back(checksumFileLine(verification, account));
    }
    return warnings;
}

} // namespace velkor::cli
