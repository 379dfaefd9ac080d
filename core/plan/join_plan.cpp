#include "core/plan/join_plan.h"

#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"
#include "core/verify/checksum_list.h"
#include "core/verify/inner_check.h"
#include "core/verify/inner_consumer.h"

#include <algorithm>

#include <cerrno>
#include <sys/stat.h>

namespace velkor {

namespace {

// Why a file that ProbeFileSize rejected cannot be joined.
InputRefusal whyNotAFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? InputRefusal{path, InputProblem::Missing, "no such file"}
                               : InputRefusal{path, InputProblem::Unreadable, errorText(errno)};
    if (S_ISDIR(st.st_mode))
        return {path, InputProblem::IsAFolder, IsAFolderReason};
    return {path, InputProblem::Unreadable, "cannot be read as a file"};
}

// The checksum files beside the set and those given, matched with the inputs and the image's names.
void planVerification(JoinPlan& plan, const JoinPlanRequest& request) {
    VerificationRequest verification =
        joinVerificationRequest(plan.files, plan.output.path, request.mainFile);
    if (plan.split) {
        verification.imageNames = {fileNameOf(plan.split->defaultOutput)};
        if (plan.recordedImageName)
            verification.imageNames.push_back(*plan.recordedImageName);
        verification.setFiles.clear();
        verification.inputsWord = "members";
        if (plan.leftOutFirstMember)
            verification.setFiles.push_back(*plan.leftOutFirstMember);
    }
    verification.given = request.verifyFiles;
    verification.outputDigests = request.digests;
    plan.verification = planVerification(verification);
    plan.innerList = request.innerCheck ? innerListOf(plan.files) : std::string();
}

// The first reason not to join once every stage has run.
std::optional<JoinRefusal> refusalOf(JoinPlan& plan, const JoinPlanRequest& request) {
    if (!joinsUnasked(plan.image) && !request.allowShort)
        return JoinRefusal::Image;
    plan.outputRefusal = plan.output.refusal(request.replaceExisting, request.ignoreSpace);
    if (plan.outputRefusal)
        return JoinRefusal::Output;
    if (plan.verification.refusal)
        return JoinRefusal::ChecksumFile;
    JoinJob job;
    job.inputs = plan.files;
    job.listed = plan.inputs.stamps;
    job.outputPath = plan.output.path;
    job.existing = request.replaceExisting ? ExistingOutput::Replace : ExistingOutput::Refuse;
    plan.startRefusal = probeJoin(job);
    if (plan.startRefusal)
        return JoinRefusal::Start;
    return std::nullopt;
}

// A split set's image goes beside it under the set's stem, or into the folder given under that name; empty
// when the set's names give none (split's own xaa ...) and no output file was given.
std::string splitOutputPath(const std::string& given, const std::string& stemPath) {
    if (given.empty())
        return stemPath;
    if (namesAFolder(given))
        return stemPath.empty() ? std::string() : given + fileNameOf(stemPath);
    return given;
}

// The name a Total Commander .crc beside a split set (disc.crc for disc.001) gives the file it was split
// from; none when there is none, or when the name would lead out of the folder.
std::optional<std::string> recordedImageName(const SplitSet& set) {
    if (set.defaultOutput.empty())
        return std::nullopt;
    std::string whyNot;
    const auto list = readChecksumList(set.defaultOutput + ".crc", whyNot);
    if (!list || !list->recordName)
        return std::nullopt;
    const std::string& name = *list->recordName;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::nullopt;
    return name;
}

// The name the member numbered 0 would have in the set that `first` begins, when `first` is numbered
// `lastDigit` (0 or 1) with zeros before: "disc.iso.000" for "disc.iso.001"; nothing for other names.
std::optional<std::string> memberZeroBeside(const std::string& first, SplitScheme scheme, char lastDigit) {
    for (const SchemeMember& m : schemeMembersOf(fileNameOf(first))) {
        if (m.scheme == scheme && m.suffix.size() >= 2 && m.suffix.back() == lastDigit &&
            m.suffix.find_first_not_of('0') >= m.suffix.size() - 1)
            return folderOf(first) + m.before + std::string(m.suffix.size(), '0') + m.after;
    }
    return std::nullopt;
}

// A set numbered from 0 is tried without its member 0 when it is not whole with it, and one numbered from 1
// whose content is not recognised may have lost its member 0.
void weighFirstMember(JoinPlan& plan, bool namedAsImage) {
    const std::string& first = plan.files.front();
    if (plan.image.state == Completeness::NotRecognised)
        plan.firstMemberMaybeMissing = memberZeroBeside(first, plan.split->scheme, '1');
    if (plan.image.state == Completeness::Complete || plan.files.size() < 2 ||
        !memberZeroBeside(first, plan.split->scheme, '0'))
        return;
    const std::vector<std::string> rest(plan.files.begin() + 1, plan.files.end());
    const MeasuredInputs measured = measureInputs(rest);
    if (measured.refusal)
        return;
    ImageVerdict without = judgeInputs(rest, measured.totalSize, namedAsImage);
    if (without.state != Completeness::Complete)
        return;
    plan.leftOutFirstMember = first;
    plan.files = rest;
    plan.inputs = measured;
    plan.image = std::move(without);
}

} // namespace

namespace {

std::optional<std::string> nameProblemOf(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return errorText(errno);
    if (S_ISDIR(st.st_mode))
        return errorText(EISDIR);
    if (!lowerAscii(fileNameOf(name)).ends_with(".gi"))
        return "not a split set or a Global Image main file";
    return std::nullopt;
}

} // namespace

FoundParts findParts(const std::string& mainFile) {
    FoundParts found;
    found.set = FindGiParts(mainFile);
    const std::size_t count = found.set.partCount();
    found.nextPart = partFileName(mainFile, count + 1);
    // The set found ends at the first missing number; parts past it would be left out silently.
    GapSearch gap = partBeyondGap(mainFile, count);
    if (gap.beyond) {
        found.missingPart = partFileName(mainFile, count + 1);
        found.beyondGap = std::move(gap.beyond);
    }
    if (gap.probedUpTo) {
        found.probedUpTo = partFileName(mainFile, *gap.probedUpTo);
        found.whyNotListed = gap.whyNotListed;
    }
    if (count == 0) {
        found.mainFileOfDataPart = mainFileOfPart(mainFile);
        if (!found.mainFileOfDataPart && !found.gap())
            found.nameProblem = nameProblemOf(mainFile);
    }
    return found;
}

MeasuredInputs measureInputs(const std::vector<std::string>& files) {
    MeasuredInputs measured;
    for (const auto& file : files) {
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
    measured.totalSize = listedTotal(measured.stamps);
    return measured;
}

ImageVerdict judgeInputs(const std::vector<std::string>& files, std::int64_t totalSize, bool namedAsImage) {
    ImageVerdict verdict;
    if (auto reason = separateArchives(files)) {
        verdict.state = Completeness::NotOneFile;
        verdict.reason = std::move(*reason);
    } else {
        verdict = judgeImage(inspectImage(files), totalSize);
    }
    verdict.namedAsImage = namedAsImage;
    return verdict;
}

// The output of a list of files put into a folder: the name their split set would give, when the first file
// is a member of one (disc.iso for disc.part1.iso), else the name the first file gives.
std::string listOutputPath(const JoinPlanRequest& request) {
    if (request.mainFile.empty() && namesAFolder(request.output) && !request.files.empty()) {
        for (const SchemeMember& member : schemeMembersOf(fileNameOf(request.files.front()))) {
            if (!member.stem.empty())
                return request.output + (request.output.ends_with('/') ? "" : "/") + member.stem;
        }
    }
    return outputPathFor(request.output, request.mainFile, request.files);
}

namespace {

// The output a request names, a split set's own name in place of the one its main file would give.
std::string outputPathOf(const JoinPlan& plan, const JoinPlanRequest& request) {
    if (!plan.split)
        return listOutputPath(request);
    return splitOutputPath(request.output, plan.recordedImageName
                                               ? folderOf(plan.split->defaultOutput) + *plan.recordedImageName
                                               : plan.split->defaultOutput);
}

// The set the main file names: its Global Image parts, or the members of the split set of another scheme
// it belongs to (disc.iso.001, xaa ...). False when that set refuses the join.
bool findSet(JoinPlan& plan, const JoinPlanRequest& request) {
    plan.parts = findParts(request.mainFile);
    if (plan.parts->none() && !plan.parts->gap()) {
        if (SplitSetSearch split = findSplitSet(request.mainFile); split.isMember()) {
            plan.parts.reset();
            if (!split.set) {
                plan.splitRefusal = std::move(split.refusal);
                plan.refusal = JoinRefusal::SplitSet;
                return false;
            }
            plan.split = std::move(split.set);
            plan.files = plan.split->members;
            plan.recordedImageName = recordedImageName(*plan.split);
            return true;
        }
    }
    if (plan.parts->gap() || plan.parts->none()) {
        plan.refusal = plan.parts->gap() ? JoinRefusal::PartMissing : JoinRefusal::NoParts;
        return false;
    }
    plan.files = plan.parts->set.files;
    return true;
}

} // namespace

void listInputs(JoinPlan& plan, std::vector<std::string> files, const InputStamps& listed) {
    plan.files = std::move(files);
    plan.inputs = measureInputs(plan.files);
    // Measured when listed: a file that changed since is then refused as the join refuses it.
    if (!plan.inputs.refusal && listed.size() == plan.files.size()) {
        plan.inputs.stamps = listed;
        plan.inputs.totalSize = listedTotal(listed);
    }
}

JoinPlan planInputs(const JoinPlanRequest& request) {
    JoinPlan plan;
    plan.files = request.files;
    if (!request.mainFile.empty() && !findSet(plan, request))
        return plan;
    plan.output.path = outputPathOf(plan, request);
    // A split set whose names give the image none (split's own xaa ...) is still measured and judged, for
    // a front end that asks for the name.
    if (plan.split && plan.output.path.empty())
        plan.refusal = JoinRefusal::NoOutputName;
    listInputs(plan, plan.files, request.mainFile.empty() ? request.listed : InputStamps{});
    if (plan.inputs.refusal) {
        plan.refusal = plan.refusal.value_or(JoinRefusal::Input);
        return plan;
    }
    // A check that cannot run is a verdict too: silence would pass a short image.
    const bool namedAsImage = plan.parts.has_value() || namesADiscImage(fileNameOf(plan.output.path));
    plan.image = judgeInputs(plan.files, plan.inputs.totalSize, namedAsImage);
    if (plan.split)
        weighFirstMember(plan, namedAsImage);
    return plan;
}

void planOutput(JoinPlan& plan, const JoinPlanRequest& request) {
    plan.output = decideOutput(plan.files, plan.inputs.totalSize, outputPathOf(plan, request));
}

void planStart(JoinPlan& plan, const JoinPlanRequest& request) {
    plan.startRefusal.reset();
    plan.outputRefusal.reset();
    if (plan.inputs.refusal) {
        plan.refusal = JoinRefusal::Input;
        return;
    }
    planVerification(plan, request);
    plan.refusal = refusalOf(plan, request);
}

std::vector<std::function<std::unique_ptr<StreamConsumer>()>> consumersOf(const JoinPlan& plan) {
    if (plan.innerList.empty())
        return {};
    std::vector<std::int64_t> sizes;
    for (const auto& stamp : plan.inputs.stamps)
        sizes.push_back(std::max<std::int64_t>(listedSize(stamp), 0));
    return {[sizes, files = plan.files, part = partPathFor(plan.output.path)] {
        return innerCheckConsumer(sizes, files, part);
    }};
}

JoinPlan planJoin(const JoinPlanRequest& request) {
    JoinPlan plan = planInputs(request);
    if (plan.refusal)
        return plan;
    planOutput(plan, request);
    planStart(plan, request);
    return plan;
}

} // namespace velkor
