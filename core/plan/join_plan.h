#pragma once

#include "core/image/image_check.h"
#include "core/join/join.h"
#include "core/join/output_target.h"
#include "core/sets/gi_parts.h"
#include "core/sets/input_list.h"
#include "core/sets/split_sets.h"
#include "core/verify/digest.h"
#include "core/verify/verification_plan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkor {

// The parts of a set as discovery found them, and what it learnt past their end.
struct FoundParts final {
    PartSet set;
    // The first missing part when a later one exists: the set found ends there, and the image would be short.
    std::optional<std::string> missingPart;
    std::optional<std::string> beyondGap;
    // The name the part after the last one found would have: the first that seems missing when the image
    // the parts make is short.
    std::string nextPart;
    // Given when the folder could not be listed and parts past the last were probed by name only.
    std::optional<std::string> probedUpTo;
    std::string whyNotListed;
    // When no part was found and the name given is itself a data part: its set's main file.
    std::optional<std::string> mainFileOfDataPart;
    // When no part was found, what the name is instead, as coreutils would say it: "No such file or
    // directory", "Is a directory", "not a split set or a Global Image main file" (for a file not named
    // .gi). None for a .gi file that merely has no parts.
    std::optional<std::string> nameProblem;

    bool gap() const { return beyondGap.has_value(); }
    bool none() const { return set.partCount() == 0; }
};

FoundParts findParts(const std::string& mainFile);

// The image the inputs make, judged on the bytes they hold; inputs that are archives of their own are no
// image at all. Not joined unasked when !joinsUnasked. `namedAsImage`: the names claim a disc image (a
// Global Image set, an output named .iso ...), so content not recognised is not joined unasked either.
ImageVerdict judgeInputs(const std::vector<std::string>& files, std::int64_t totalSize,
                         bool namedAsImage = false);

// Why a file given to join cannot be joined.
enum class InputProblem { Missing, IsAFolder, Unreadable, NotARegularFile };

struct InputRefusal final {
    std::string file;
    InputProblem problem = InputProblem::Missing;
    std::string reason; // "no such file", "is a folder, not a file", the system's reason...
};

// The inputs as measured for a join: each one's stamp, to be found again when the join opens it.
struct MeasuredInputs final {
    std::vector<std::optional<FileStamp>> stamps;
    std::int64_t totalSize = 0;
    // The first input that cannot be joined; the inputs past it were not measured.
    std::optional<InputRefusal> refusal;
};

MeasuredInputs measureInputs(const std::vector<std::string>& files);

// What a join is asked for: a set's main file or a list of files, the output (empty: beside the main
// file), and the options that change what is decided.
struct JoinPlanRequest final {
    std::string mainFile;
    std::vector<std::string> files;
    std::string output;
    std::vector<std::string> verifyFiles; // checksum files given besides those beside the set
    std::vector<DigestKind> digests;      // digests of the whole output to compute
    // The files as a front end listed them, each measured when added: when given for a list of files, a
    // file that changed since is refused as the join would refuse it.
    InputStamps listed;
    bool replaceExisting = false; // an existing output may be replaced
    bool allowShort = false;      // an image that is not joined unasked is joined all the same
    bool ignoreSpace = false;     // free space that looks short does not stop the join
    bool innerCheck = true;       // the files inside the image against its own list, if it has one
};

// The first reason not to join, in the order the stages run.
enum class JoinRefusal {
    PartMissing,  // a part is missing although a later one exists
    NoParts,      // no data part was found
    SplitSet,     // the split set the name belongs to cannot be joined as found
    NoOutputName, // the set's names give the image no name (xaa ...) and none was given
    Input,        // an input cannot be joined
    Image,        // the image is short, damaged, or cannot be checked
    Output,       // the output cannot be written there, or should not be
    ChecksumFile, // a checksum file given cannot be read or verifies nothing, or a signature is bad
    Start         // the join would fail as it starts: an output, incomplete file or input it cannot take
};

// Everything decided before a byte is written, each decision with its reason; the front ends word it.
// The stages run in order and stop at the first that refuses: no inputs without parts, no image, output
// or verification without inputs.
struct JoinPlan final {
    std::optional<FoundParts> parts; // when a Global Image main file was given
    // When the name given is a member of a split set of another scheme (disc.iso.001, xaa ...).
    std::optional<SplitSet> split;
    std::string splitRefusal; // why that set cannot be joined, naming its files

    std::vector<std::string> files;
    MeasuredInputs inputs;

    ImageVerdict image;
    // A split set numbered from .000 whose image is whole only without that member: some splitters write
    // an information file under that name. It is left out of `files`, and named here.
    std::optional<std::string> leftOutFirstMember;
    // A split set numbered from 1 whose content is not recognised: the member numbered 0 it may be missing.
    std::optional<std::string> firstMemberMaybeMissing;
    OutputDecision output;

    // Its refusal, when it has one, refuses the join.
    PlannedVerification verification;
    // What the files inside the image are verified against as the bytes pass ("md5sum.txt inside the
    // image", "the archive's CRCs"); empty when nothing, or when not asked.
    std::string innerList;
    // The name that a Total Commander .crc beside a split set gives the image: the output's name unless
    // one was given, and one of the image's names whatever its output.
    std::optional<std::string> recordedImageName;

    // Why the join would fail as it starts, when refusal is Start.
    std::optional<FileFailure> startRefusal;

    // Why the join must not run, the request's options weighed; nothing when it may.
    std::optional<JoinRefusal> refusal;
    // The output's problem that refuses it, when refusal is Output.
    std::optional<OutputProblem> outputRefusal;
};

JoinPlan planJoin(const JoinPlanRequest& request);

// The readers of the joined bytes that the plan adds to its join's own checks: the check of the files
// inside the image against its list, when `innerList` names one.
std::vector<std::function<std::unique_ptr<StreamConsumer>()>> consumersOf(const JoinPlan& plan);

// The stages of planJoin, for a front end that asks its questions between them, as the window does: the set
// found and its inputs judged; then the output decided; then what is verified and what would stop the
// start. A later stage takes the plan as the earlier left it, with `files` and `inputs` as the user last
// listed them, and may be taken again with a request whose output or options changed.
JoinPlan planInputs(const JoinPlanRequest& request);
void planOutput(JoinPlan& plan, const JoinPlanRequest& request);
void planStart(JoinPlan& plan, const JoinPlanRequest& request);
// The files as the user last listed them, measured; `listed` (when given for each) as they were measured
// then.
void listInputs(JoinPlan& plan, std::vector<std::string> files, const InputStamps& listed = {});

} // namespace velkor
