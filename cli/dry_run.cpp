/*
 * Describes a planned join on stdout and turns the plan into an exit code, without starting the
 * join. The files, the verification and the image verdict are listed only when the inputs were
 * measured and the request is not quiet. The refusal is then looked up in every case, with the
 * same call runPlannedJoin makes, so a dry run and a real join refuse alike.
 */
#include "cli/dry_run.h"

#include "cli/join_words.h"
#include "core/base/path_names.h"
#include "core/base/text_format.h"

#include <algorithm>
#include <cstdio>

namespace velkor::cli {

namespace {

// Indexes the stamps by file position, so it needs one stamp per file; runDryRun asks measured()
// first.
void listFiles(const JoinPlan& plan) {
    std::size_t widest = groupThousands(plan.inputs.totalSize, ",").size();
    for (const auto& stamp : plan.inputs.stamps)
        widest = std::max(widest, groupThousands(listedSize(stamp), ",").size());
    // The padding is an unsigned subtraction, so `widest` must cover every figure passed in, the
    // total included. With files of 1,048,576 and 700 bytes the widest figure has 9 characters,
    // and 700 gets 6 spaces before it.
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

// What the join would verify, and what each checksum file that verifies something comes to.
void listVerification(const PlannedVerification& verification, const std::string& innerList) {
    for (const std::string& line : verification.lines)
        say("verify: " + line);
    if (!innerList.empty())
        say("verify: the files inside the image, against " + innerList);
    // Nothing has been read yet, so the lines are made without the matched digests that the check
    // command passes.
    for (const ChecksumFileAccount& account : verification.files) {
        if (account.state == ChecksumFileAccount::State::Verifies)
            say(checksumFileLine(verification, account));
    }
}

// Whether the plan got as far as measuring its inputs, so that they can be listed.
bool measured(const JoinPlan& plan) {
    // The emptiness test is needed as well: a plan with no files and no stamps would pass the size
    // comparison as 0 == 0.
    return !plan.files.empty() && plan.inputs.stamps.size() == plan.files.size();
}

} // namespace

int runDryRun(const JoinPlan& plan, const JoinRequest& request) {
    // -n -q is a check of its exit status alone: a refusal is still said.
    if (measured(plan) && !request.quiet) {
        if (plan.split)
            say("split set: " + schemeText(plan.split->scheme, fileNameOf(plan.split->members.front())) +
                ", " + std::to_string(plan.files.size()) + " members");
        listFiles(plan);
        listVerification(plan.verification, plan.innerList);
        say(dryRunImageLine(plan.image));
    }
    // Stands outside the measured block, so a plan whose inputs could not be measured still gets
    // its refusal and exit code.
    if (const auto refusal = refusalTextOf(plan, request.mainFile)) {
        complain(refusal->text);
        if (refusal->exitCode == UsageError)
            std::fprintf(stderr, "%s\n", UsageHint);
        if (!request.quiet)
            say("would refuse: " + refusal->text);
        return refusal->exitCode;
    }
    if (request.quiet)
        return Joined;
    const bool replacing = plan.output.has(OutputProblem::Exists);
    say("would join " + std::to_string(plan.files.size()) + " " + inputKindOf(plan) + " into " +
        displayName(plan.output.path) + (replacing ? ", replacing it" : ""));
    return Joined;
}

} // namespace velkor::cli
