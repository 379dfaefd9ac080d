/*
 * Decides before a join starts which files go in, whether they can be read, where the output goes
 * and whether anything stands in the way. planJoin runs the stages in a fixed order, and each
 * leaves its result in the JoinPlan for the later ones. A missing part or an unusable input ends
 * the planning early, so the fields of the later stages keep their defaults. Once the inputs are
 * measured the remaining stages run to the end, and refusalOf then picks the reason not to join.
 */
#include "core/join_plan.h"

#include "core/checksum_list.h"
#include "core/posix_file.h"

#include <cerrno>
#include <sys/stat.h>

namespace velkor {

namespace {

// Why a file that ProbeFileSize rejected cannot be joined.
InputRefusal whyNotAFile(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as missing too.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? InputRefusal{path, InputProblem::Missing, "no such file"}
                               : InputRefusal{path, InputProblem::Unreadable, errorText(errno)};
    if (S_ISDIR(st.st_mode))
        return {path, InputProblem::IsAFolder, IsAFolderReason};
    return {path, InputProblem::Unreadable, "cannot be read as a file"};
}

void planVerification(JoinPlan& plan, const JoinPlanRequest& request) {
    for (const std::string& file : request.verifyFiles) {
        std::string whyNot;
        // The first unusable checksum file ends the loop and is the one named; the verification
        // below is still planned with the full list.
        if (!readChecksumList(file, whyNot)) {
            plan.unusableChecksumFile = FileFailure{file, whyNot};
            break;
        }
    }
    plan.verification = planJoinVerification(plan.files, plan.output.path, request.mainFile,
                                             request.verifyFiles, request.digests);
}

// The first reason not to join once every stage has run.
std::optional<JoinRefusal> refusalOf(JoinPlan& plan, const JoinPlanRequest& request) {
    // The order of these tests decides which reason is given. When the image is refused, the
    // output is not asked, so plan.outputRefusal stays empty.
    if (!joinsUnasked(plan.image) && !request.allowShort)
        return JoinRefusal::Image;
    plan.outputRefusal = plan.output.refusal(request.replaceExisting, request.ignoreSpace);
    if (plan.outputRefusal)
        return JoinRefusal::Output;
    if (plan.unusableChecksumFile)
        return JoinRefusal::UnusableChecksumFile;
    return std::nullopt;
}

} // namespace

FoundParts findParts(const std::string& mainFile) {
    FoundParts found;
    found.set = FindGiParts(mainFile);
    const std::size_t count = found.set.partCount();
    // The set found ends at the first missing number; parts past it would be left out silently.
    GapSearch gap = partBeyondGap(mainFile, count);
    if (gap.beyond) {
        // With three parts found and a later one past the gap, the name reported is that of number
        // 4.
        found.missingPart = partFileName(mainFile, count + 1);
        found.beyondGap = std::move(gap.beyond);
    }
    if (gap.probedUpTo) {
        found.probedUpTo = partFileName(mainFile, *gap.probedUpTo);
        found.whyNotListed = gap.whyNotListed;
    }
    if (count == 0)
        found.mainFileOfDataPart = mainFileOfPart(mainFile);
    return found;
}

MeasuredInputs measureInputs(const std::vector<std::string>& files) {
    MeasuredInputs measured;
    for (const auto& file : files) {
        // A negative size means the probe failed; whyNotAFile then asks the system again for the
        // reason.
        if (ProbeFileSize(file) < 0) {
            measured.refusal = whyNotAFile(file);
            break;
        }
        // A pipe would block the join in its open, and a device has no size to copy.
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            measured.refusal = InputRefusal{file, InputProblem::NotARegularFile, "not a regular file"};
            break;
        }
        measured.stamps.push_back(stampOf(st));
    }
    // After a refusal this covers only the files stamped before it, so the total is usable only
    // when refusal is empty.
    measured.totalSize = listedTotal(measured.stamps);
    return measured;
}

ImageVerdict judgeInputs(const std::vector<std::string>& files, std::int64_t totalSize) {
    return judgeImage(inspectImage(files), totalSize);
}

JoinPlan planJoin(const JoinPlanRequest& request) {
    JoinPlan plan;
    plan.files = request.files;
    if (!request.mainFile.empty()) {
        plan.parts = findParts(request.mainFile);
        // When both hold, the gap is what gets reported.
        if (plan.parts->gap() || plan.parts->none()) {
            plan.refusal = plan.parts->gap() ? JoinRefusal::PartMissing : JoinRefusal::NoParts;
            return plan;
        }
        plan.files = plan.parts->set.files;
    }
    plan.inputs = measureInputs(plan.files);
    if (plan.inputs.refusal) {
        plan.refusal = JoinRefusal::Input;
        return plan;
    }
    // A check that cannot run is a verdict too: silence would pass a short image.
    plan.image = judgeInputs(plan.files, plan.inputs.totalSize);
    plan.output = decideOutput(plan.files, plan.inputs.totalSize,
                               outputPathFor(request.output, request.mainFile, plan.files));
    planVerification(plan, request);
    plan.refusal = refusalOf(plan, request);
    return plan;
}

} // namespace velkor
