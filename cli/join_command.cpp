#include "cli/join_command.h"

#include "cli/join_session.h"
#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"
#include "core/plan/join_plan.h"
#include "core/verify/implanted_md5.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace velkor::cli {

namespace {

std::string bytesText(std::int64_t bytes) {
    return byteCountText(bytes, ",");
}

std::string refusalText(const InputRefusal& refusal) {
    return displayName(refusal.file) + ": " + refusal.reason;
}

// Refuses a set with a gap or without parts; says so when the folder could only be probed by name.
bool partsAccepted(const FoundParts& parts, const std::string& mainFile) {
    if (parts.gap()) {
        complain(displayName(*parts.missingPart) + ": this part is missing, but " +
                 displayName(*parts.beyondGap) + " exists; the image would be incomplete");
        return false;
    }
    if (parts.none()) {
        complain(displayName(mainFile) + ": no data parts found (looked for " +
                 displayName(partFileName(mainFile, 1)) + ")" +
                 (parts.mainFileOfDataPart
                      ? "; this is a data part: give its main file " + displayName(*parts.mainFileOfDataPart)
                      : std::string()));
        return false;
    }
    if (parts.probedUpTo) {
        complain(displayName(openableFolder(folderOf(mainFile))) + ": the folder cannot be listed (" +
                 parts.whyNotListed + "); parts past the last one found were looked for by name up to " +
                 displayName(fileNameOf(*parts.probedUpTo)) + " only");
    }
    return true;
}

void listDryRun(const JoinPlan& plan) {
    std::size_t widest = groupThousands(plan.inputs.totalSize, ",").size();
    for (const auto& stamp : plan.inputs.stamps)
        widest = std::max(widest, groupThousands(listedSize(stamp), ",").size());
    auto rightAligned = [widest](std::int64_t bytes) {
        const std::string figure = groupThousands(bytes, ",");
        return std::string(widest - figure.size(), ' ') + figure;
    };
    for (std::size_t i = 0; i < plan.files.size(); ++i)
        say(rightAligned(listedSize(plan.inputs.stamps[i])) + "  " + displayName(plan.files[i]));
    const bool exists = plan.output.has(OutputProblem::Exists) || plan.output.has(OutputProblem::IsAFolder);
    say(rightAligned(plan.inputs.totalSize) + "  total of " + std::to_string(plan.files.size()) +
        " files, to " + displayName(plan.output.path) +
        (exists ? " (it exists: joining needs --force)" : ""));
}

// What the dry run says about the image the inputs make.
std::string dryRunImageLine(const ImageVerdict& verdict) {
    std::string line = verdict.state == Completeness::CannotCheck
                           ? "cannot check the image: " + verdict.reason
                       : verdict.state == Completeness::NotOneFile ? verdict.reason
                                                                   : verdictText(verdict, ",");
    if (!joinsUnasked(verdict))
        line += " (joining needs --allow-short)";
    return line;
}

// What the plan learnt about a split set's member 0: left out as no data, or perhaps missing.
std::optional<std::string> firstMemberNotice(const JoinPlan& plan) {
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

// Why the image the inputs make is not joined unasked: the verdict, and what it means for the inputs.
std::string imageRefusalText(const ImageVerdict& verdict, const char* kind) {
    if (verdict.state == Completeness::NotOneFile)
        return verdict.reason;
    if (verdict.state == Completeness::CannotCheck)
        return "cannot check the image: " + verdict.reason + "; use --allow-short to join it anyway";
    if (verdict.state == Completeness::NotRecognised)
        return std::string("the ") + kind + " hold " + bytesText(verdict.heldBytes) + ": " +
               verdictConsequence(verdict, kind) + " (" + verdict.reason +
               "), so whether it is complete cannot be told; use --allow-short to join it anyway";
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
    case OutputProblem::InputIsOutput:
        return displayName(plan.files[*output.inputIsOutput]) + ": this input is the output file " + name;
    case OutputProblem::IsAFolder:
        return name + ": " + IsAFolderReason;
    case OutputProblem::Exists:
        return name + ": already exists (use --force to replace it)";
    case OutputProblem::SpaceUnmeasurable:
        return name + ": the free space of its volume cannot be measured; " + bytesText(output.neededBytes) +
               " are needed (use --ignore-space to go on)";
    case OutputProblem::SpaceShort:
        return name + ": not enough free space: " + bytesText(output.neededBytes) + " needed, " +
               bytesText(output.freeBytes) + " available (use --ignore-space to go on)";
    }
    return name;
}

// What was wrong in the checksum files, and each file that verifies nothing, on stderr.
void sayChecksumProblems(const PlannedVerification& verification) {
    for (const std::string& notice : verification.notices)
        complain(notice);
    for (const ChecksumFileAccount& account : verification.files) {
        if (account.state != ChecksumFileAccount::State::Verifies)
            complain(checksumFileLine(verification, account));
    }
}

// What the join verifies, as the dry run lists it, and what each checksum file comes to.
void listVerification(const JoinPlan& plan) {
    sayChecksumProblems(plan.verification);
    if (plan.verification.refusal)
        complain(plan.verification.refusal->message());
    for (const std::string& line : plan.verification.lines)
        say("verify: " + line);
    for (const ChecksumFileAccount& account : plan.verification.files) {
        if (account.state == ChecksumFileAccount::State::Verifies)
            say(checksumFileLine(plan.verification, account));
    }
}

// Says why the plan refuses a join that got past its inputs.
void sayRefusal(const JoinPlan& plan, const JoinRequest& request) {
    switch (*plan.refusal) {
    case JoinRefusal::Image:
        complain((request.mainFile.empty() ? plan.files.front() : request.mainFile) + ": " +
                 imageRefusalText(plan.image, request.mainFile.empty() ? "files" : "parts"));
        return;
    case JoinRefusal::Output:
        complain(outputRefusalText(plan, *plan.outputRefusal));
        return;
    case JoinRefusal::ChecksumFile:
        complain(plan.verification.refusal->message());
        return;
    case JoinRefusal::PartMissing:
    case JoinRefusal::NoParts:
    case JoinRefusal::SplitSet:
    case JoinRefusal::NoOutputName:
    case JoinRefusal::Input:
        return; // said before the dry run could list anything
    }
}

JoinPlanRequest planRequestOf(const JoinRequest& request) {
    JoinPlanRequest plan;
    plan.mainFile = request.mainFile;
    plan.files = request.files;
    plan.output = request.output;
    plan.verifyFiles = request.verifyFiles;
    plan.replaceExisting = request.force;
    plan.allowShort = request.allowShort;
    plan.ignoreSpace = request.ignoreSpace;
    plan.digests = request.printDigests;
    return plan;
}

} // namespace

namespace {
// The first failed write to standard output, kept for the verdict at the end.
int stdoutError = 0;
} // namespace

void complain(const std::string& text) {
    std::fprintf(stderr, "velkor-join: %s\n", text.c_str());
}

void say(const std::string& line) {
    if ((std::fputs(line.c_str(), stdout) == EOF || std::fputc('\n', stdout) == EOF) && stdoutError == 0)
        stdoutError = errno;
}

int withOutputChecked(int exitCode) {
    if (std::fflush(stdout) != 0 && stdoutError == 0)
        stdoutError = errno;
    if (stdoutError == 0 && std::ferror(stdout))
        stdoutError = EIO;
    if (stdoutError != 0)
        complain("cannot write to standard output: " + errorText(stdoutError));
    // Unbuffered: a failed line has already failed, and there is nowhere left to say so.
    const bool stderrFailed = std::fflush(stderr) != 0 || std::ferror(stderr);
    if ((stdoutError != 0 || stderrFailed) && exitCode == Joined)
        return Refused;
    return exitCode;
}

int runJoinCommand(const JoinRequest& request) {
    const JoinPlan plan = planJoin(planRequestOf(request));
    if (plan.parts && !partsAccepted(*plan.parts, request.mainFile))
        return Refused;
    if (plan.refusal == JoinRefusal::SplitSet) {
        complain(plan.splitRefusal);
        return Refused;
    }
    if (plan.refusal == JoinRefusal::NoOutputName) {
        complain(displayName(request.mainFile) + ": the names of this set (" +
                 schemeText(plan.split->scheme) + ") give the image no name; give the output file with -o");
        return Refused;
    }
    if (plan.inputs.refusal) {
        complain(refusalText(*plan.inputs.refusal));
        return Refused;
    }
    if (request.dryRun) {
        if (plan.split)
            say("split set: " + schemeText(plan.split->scheme) + ", " + std::to_string(plan.files.size()) +
                " members");
        listDryRun(plan);
        listVerification(plan);
        if (const auto notice = firstMemberNotice(plan))
            complain(*notice);
        say(dryRunImageLine(plan.image));
        return Joined;
    }
    if (const auto notice = firstMemberNotice(plan))
        complain(*notice);
    if (plan.refusal) {
        sayRefusal(plan, request);
        return Refused;
    }
    // What could not be used in the files found beside the set is said and passed over.
    sayChecksumProblems(plan.verification);

    SessionOptions options;
    options.showProgress = !request.quiet && ::isatty(STDERR_FILENO);
    options.quiet = request.quiet;
    options.priority = request.priority;
    options.replaceExisting = request.force;
    options.inputKind = request.mainFile.empty() ? "files" : "parts";
    options.totalSize = plan.inputs.totalSize;
    options.verification = plan.verification;
    options.printDigests = request.printDigests;
    return runJoinSession(plan.files, plan.inputs.stamps, plan.output.path, options);
}

int runCheckCommand(const std::string& image) {
    const MeasuredInputs measured = measureInputs({image});
    if (measured.refusal) {
        complain(refusalText(*measured.refusal));
        return Refused;
    }
    const ImageVerdict verdict = judgeInputs({image}, measured.totalSize);
    const std::string text = verdictText(verdict, ",");
    if (verdict.state == Completeness::CannotCheck) {
        // A damaged image is described; a file that cannot be read is named in the reason.
        complain(verdict.description.empty() ? text : displayName(image) + ": " + text);
        return Refused;
    }
    if (verdict.state != Completeness::Complete) {
        complain(displayName(image) + ": " + text);
        return Refused;
    }
    say(displayName(image) + ": " + text);
    // Complete is the length; the checksum files beside it and an implanted MD5 speak for the content.
    VerificationRequest request;
    request.outputPath = image;
    request.folder = folderOf(image);
    const PlannedVerification planned = planVerification(request);
    sayChecksumProblems(planned);
    if (planned.refusal) {
        complain(planned.refusal->message());
        return Refused;
    }
    std::vector<std::string> verified;
    std::vector<std::optional<DigestKind>> matched;
    if (const auto mismatch = verifyImageFile(image, planned.plan, verified, &matched)) {
        complain(*mismatch);
        return Refused;
    }
    if (!verified.empty())
        say(displayName(image) + ": " + verifiedLine(verified));
    for (const ChecksumFileAccount& account : planned.files) {
        if (account.state == ChecksumFileAccount::State::Verifies)
            say(checksumFileLine(planned, account, &matched));
    }
    return Joined;
}

} // namespace velkor::cli
