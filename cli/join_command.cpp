/*
 * Takes a request to its exit code, either by joining or by checking one existing image. A join is
 * planned first; runPlannedJoin then says the warnings and either hands over to the dry run,
 * refuses, or starts the session. The check command plans only a verification and reads the image
 * itself. Results go out through say and problems through complain; since say only records a
 * failed write, withOutputChecked has to run after the last line is said.
 */
#include "cli/join_command.h"

#include "cli/dry_run.h"
#include "cli/join_session.h"
#include "cli/join_words.h"
#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"
#include "core/plan/join_plan.h"
#include "core/verify/implanted_md5.h"
#include "core/verify/inner_check.h"
#include "core/verify/inner_consumer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace velkor::cli {

namespace {

std::string refusalText(const InputRefusal& refusal) {
    return displayName(refusal.file) + ": " + refusal.reason;
}

} // namespace

// The dry-run, quiet and priority settings are left out of the plan: they change how it is carried
// out or reported, so a dry run is planned exactly like the join it stands for.
JoinPlanRequest planRequestOf(const JoinRequest& request) {
    JoinPlanRequest plan;
    plan.mainFile = request.mainFile;
    plan.files = request.files;
    plan.output = request.output;
    plan.verifyFiles = request.verifyFiles;
    plan.replaceExisting = request.force;
    plan.allowShort = request.allowShort;
    plan.ignoreSpace = request.ignoreSpace;
    plan.innerCheck = request.innerCheck;
    plan.digests = request.printDigests;
    return plan;
}

namespace {
// The first failed write to standard output, kept for the verdict at the end.
int stdoutError = 0;
} // namespace

void complain(const std::string& text) {
    std::fprintf(stderr, "velkor-join: %s\n", text.c_str());
}

void say(const std::string& line) {
    // Only the first error is kept, as later writes may fail for a less telling reason. When the
    // text fails, the newline is not tried, so errno still belongs to the text.
    if ((std::fputs(line.c_str(), stdout) == EOF || std::fputc('\n', stdout) == EOF) && stdoutError == 0)
        stdoutError = errno;
}

int withOutputChecked(int exitCode) {
    // Buffered lines may reach the file or pipe only here, so a full disk can show up first in
    // this flush.
    if (std::fflush(stdout) != 0 && stdoutError == 0)
        stdoutError = errno;
    // The stream can carry its error flag with no errno recorded; EIO stands in so that the
    // failure still counts.
    if (stdoutError == 0 && std::ferror(stdout))
        stdoutError = EIO;
    if (stdoutError != 0)
        complain("cannot write to standard output: " + errorText(stdoutError));
    // Unbuffered: a failed line has already failed, and there is nowhere left to say so.
    const bool stderrFailed = std::fflush(stderr) != 0 || std::ferror(stderr);
    // Only a success is downgraded. An interrupted join keeps 130 even when its output could not
    // be written.
    if ((stdoutError != 0 || stderrFailed) && exitCode == Joined)
        return Refused;
    return exitCode;
}

int runJoinCommand(const JoinRequest& request) {
    return runPlannedJoin(planJoin(planRequestOf(request)), request);
}

int runPlannedJoin(const JoinPlan& plan, const JoinRequest& request) {
    // Quiet is quiet: what does not change the outcome is not said.
    if (!request.quiet) {
        for (const std::string& warning : warningsOf(plan, request.mainFile))
            complain(warning);
    }
    // Branches off before the refusal below because runDryRun says the refusal itself; the other
    // order would leave out its listing.
    if (request.dryRun)
        return runDryRun(plan, request);
    if (const auto refusal = refusalTextOf(plan, request.mainFile)) {
        complain(refusal->text);
        if (refusal->exitCode == UsageError)
            std::fprintf(stderr, "%s\n", UsageHint);
        return refusal->exitCode;
    }

    SessionOptions options;
    // The progress line redraws itself with terminal escapes, so it is kept out of a redirected
    // stderr.
    options.showProgress = !request.quiet && ::isatty(STDERR_FILENO);
    options.quiet = request.quiet;
    options.priority = request.priority;
    options.replaceExisting = request.force;
    options.inputKind = inputKindOf(plan);
    // The progress line uses this total until the worker reports one of its own.
    options.totalSize = plan.inputs.totalSize;
    options.verification = plan.verification;
    options.printDigests = request.printDigests;
    options.consumers = consumersOf(plan);
    return runJoinSession(plan.files, plan.inputs.stamps, plan.output.path, options);
}

// Goes from the length to the content: measure, judge the image, plan the verification, then read.
// Each stage returns Refused on failure, so a truncated image is turned down before any digest is
// computed.
int runCheckCommand(const std::string& image, bool innerCheck) {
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
    for (const std::string& notice : planned.notices)
        complain(notice);
    // Files that verify nothing are reported now, on stderr; those that do wait until the read has
    // filled `matched`.
    for (const ChecksumFileAccount& account : planned.files) {
        if (account.state != ChecksumFileAccount::State::Verifies)
            complain(checksumFileLine(planned, account));
    }
    if (planned.refusal) {
        complain(planned.refusal->message());
        return Refused;
    }
    // The image's own list or CRCs are checked in the same read; an image without one is not read for it.
    std::unique_ptr<StreamConsumer> inside;
    // Holds borrowed pointers: `inside` owns the consumer and must outlive the read and the
    // notices taken from it.
    std::vector<StreamConsumer*> others;
    if (innerCheck && !innerListOf({image}).empty()) {
        inside = innerCheckConsumer({measured.totalSize}, {}, image);
        others.push_back(inside.get());
    }
    std::vector<std::string> verified;
    std::vector<std::optional<DigestKind>> matched;
    const auto mismatch = verifyImageFile(image, planned.plan, verified, &matched, others);
    if (inside) {
        // Said before the mismatch is handled, so the notices also appear when the check fails.
        for (const std::string& notice : inside->notices())
            complain(displayName(image) + ": " + notice);
    }
    if (mismatch) {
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
