/*
 * Puts the state of a join plan, and later the outcome of the join, into the sentences the window
 * shows; it changes nothing in the plan. Where several findings apply, a refusal is worded before
 * the verdict on the image. The warning, the left-out note and the ending lines are empty when
 * there is nothing to say, so a caller can test for that. Line breaks inside the texts are "\r\n".
 */
#include "Main/Wording.h"

#include "core/base/path_names.h"
#include "core/base/text_format.h"

#include <algorithm>

namespace velkor {

std::string partCountText(std::size_t partCount) {
    return partCount > 0 ? "Part Found : " + std::to_string(partCount) : "Part found : 0";
}

std::string validityText(std::size_t partCount) {
    return partCount > 0 ? "Valid File : YES" : "Valid File : NO";
}

std::string totalSizeText(std::int64_t totalSize, std::string_view localeGroupSeparator) {
    return "Total Size : " + groupThousands(totalSize, separatorFromSetting(localeGroupSeparator, ",")) +
           " bytes.";
}

// Takes no separator from the locale, unlike totalSizeText, and ends without a full stop.
std::string manualTotalText(std::int64_t totalSize) {
    return "Total Size : " + fixedGroupsText(totalSize) + " bytes";
}

// `found` holds indexes into `files`, so it must come from this very list in its present order;
// after a move or removal it would name the wrong files or reach past the end.
std::string partsOutOfOrderQuestion(const std::vector<std::string>& files, const PartsOutOfOrder& found) {
    return "The parts of \"" + found.setName + "\" are not in number order: \"" +
           fileNameOf(files[found.later]) + "\" comes after \"" + fileNameOf(files[found.earlier]) +
           "\".\r\nJoined in this order, they give a scrambled image.\r\nContinue anyway ?";
}

std::string duplicateQuestion(std::string_view existingEntry) {
    return "This file is already in the list :\r\n" + std::string(existingEntry) +
           "\r\nDo you still wish to add it ?";
}

} // namespace velkor

namespace velkor {

namespace {

// Global Image sets have parts and split sets have members. The texts take the noun from here or
// from inputWordOf, so that one message does not mix the two.
std::string inputsWordOf(const JoinPlan& plan) {
    return plan.split ? "members" : "parts";
}

// "the joined image's ..." opens a sentence; a file's name is left as it is.
std::string capitalised(std::string text) {
    // The space belongs to the test: "the joined image" becomes "The joined image", while a file
    // named "then.iso" keeps its small letter.
    if (text.starts_with("the "))
        text[0] = 'T';
    return text;
}

std::string inputWordOf(const JoinPlan& plan) {
    return plan.split ? "member" : "part";
}

// A gap in the parts counts as short whatever the image says. An image that could not be
// recognised or checked does not: nothing is known to be missing there.
bool showsShort(const JoinPlan& plan) {
    return plan.refusal == JoinRefusal::PartMissing || plan.image.state == Completeness::Short ||
           plan.image.state == Completeness::EndNotFound;
}

// The file that would come after the last one found: a Global Image set's next part by name, a split set's
// by its place.
std::string nextInputText(const JoinPlan& plan) {
    if (plan.parts)
        return "\"" + fileNameOf(plan.parts->nextPart) + "\"";
    // Needs at least one file. setWarning sees to that by returning before it asks for an image
    // warning on an empty list.
    return "the member after \"" + fileNameOf(plan.files.back()) + "\"";
}

// How many inputs of the largest one's size the missing bytes make, rounded up: splitters cut parts of
// one size but the last.
std::string inPartsTerms(const JoinPlan& plan, std::string_view separator) {
    // An input without a stamp counts as size 0 and so never becomes the largest.
    std::int64_t partSize = 0;
    for (const auto& stamp : plan.inputs.stamps)
        partSize = std::max(partSize, stamp ? stamp->size : 0);
    // With no size known there is nothing to divide by, and the remark in brackets is dropped.
    if (partSize <= 0)
        return {};
    // Adding partSize - 1 rounds up. With 1500 bytes missing and parts of 700, (1500 + 699) / 700
    // gives 3; with 200 missing it gives 1, and the noun turns singular.
    const std::int64_t count = (plan.image.missingBytes + partSize - 1) / partSize;
    return std::string(" (") + (plan.image.atLeast ? "at least " : "about ") + std::to_string(count) +
           " more " + (count == 1 ? inputWordOf(plan) : inputsWordOf(plan)) + " of " +
           byteCountText(partSize, separator) + ")";
}

std::string imageWarning(const JoinPlan& plan, std::string_view separator) {
    const ImageVerdict& image = plan.image;
    const std::string kind = inputsWordOf(plan);
    // There is no default on purpose of clarity: each state is named, so a compiler that checks
    // enum switches can point out a new one.
    switch (image.state) {
    case Completeness::NotOneFile:
        return "The " + kind + " found are not pieces of one file:\r\n" + image.reason;
    case Completeness::NotRecognised:
        return "The " + kind + " found hold no disc image that can be checked (" + image.reason +
               ").\r\nWhether the ISO would be complete cannot be told.";
    case Completeness::CannotCheck:
        return "The " + kind + " found could not be checked:\r\n" + image.reason +
               "\r\nWhether the ISO would be complete cannot be told.";
    case Completeness::Short:
        return "The ISO would be incomplete: " + nextInputText(plan) + " seems to be missing, perhaps with " +
               kind + " after it.\r\nThe " + kind + " found hold " +
               byteCountText(image.heldBytes, separator) + ", " +
               byteCountText(image.missingBytes, separator) + " fewer than the image declares" +
               inPartsTerms(plan, separator) + ".\r\n(" + verdictText(image, separator) + ".)";
    // Both leave the switch for the general sentence below it, which takes its wording from
    // verdictConsequence.
    case Completeness::EndNotFound:
    case Completeness::Complete:
        break;
    }
    return "The ISO would not be complete: " + verdictConsequence(image, kind) + ".\r\n(" +
           verdictText(image, separator) + ".)";
}

} // namespace

// A split set is counted by its files, a Global Image set by its own part count. With neither
// found the text is the one for 0.
std::string setCountText(const JoinPlan& plan) {
    if (plan.split)
        return "Members Found : " + std::to_string(plan.files.size());
    return partCountText(plan.parts ? plan.parts->set.partCount() : 0);
}

std::string setValidityText(const JoinPlan& plan) {
    // A split set counts as found by being there; Global Image parts must also not be none().
    // Without this test, a file that belongs to no set could be called INCOMPLETE instead of NO.
    const bool found = plan.split || (plan.parts && !plan.parts->none());
    if (found && showsShort(plan))
        return "Valid File : INCOMPLETE";
    // Only zero or not matters to validityText. Four files that are not pieces of one file are
    // passed as 0 and give NO; four files of a complete image give YES.
    return validityText(found && plan.image.state != Completeness::NotOneFile ? plan.files.size() : 0);
}

std::string setWarning(const JoinPlan& plan, std::string_view separator) {
    // Relies on the plan filling in the parts, the missing one and the one beyond the gap whenever
    // it refuses with PartMissing.
    if (plan.refusal == JoinRefusal::PartMissing)
        return "The part \"" + fileNameOf(*plan.parts->missingPart) + "\" is missing, but \"" +
               fileNameOf(*plan.parts->beyondGap) +
               "\" exists.\r\nOnly the parts before the missing one would be joined, and the ISO would be "
               "incomplete.";
    if (plan.refusal == JoinRefusal::SplitSet)
        return "This file belongs to a split set that cannot be joined as found:\r\n" + plan.splitRefusal;
    if (plan.refusal == JoinRefusal::Input && plan.inputs.refusal)
        return "The " + inputsWordOf(plan) + " found could not be checked:\r\n" + plan.inputs.refusal->file +
               ": " + plan.inputs.refusal->reason + "\r\nWhether the ISO would be complete cannot be told.";
    // Reached only when none of the refusals above was worded. No files, or an image that may be
    // joined without asking, means no warning.
    if (plan.files.empty() || joinsUnasked(plan.image))
        return {};
    std::string warning = imageWarning(plan, separator);
    // Only added to a warning that is given anyway: a set that joins unasked returned above, and
    // this doubt is not raised for it.
    if (plan.firstMemberMaybeMissing)
        warning += "\r\nIf this set was numbered from \"" + fileNameOf(*plan.firstMemberMaybeMissing) +
                   "\", that member is missing.";
    return warning;
}

// A remark and not a warning, kept apart from setWarning so that it can be given for a complete
// image too. It names the first file that is joined, so the list must not be empty when a member
// was left out.
std::string leftOutText(const JoinPlan& plan) {
    if (!plan.leftOutFirstMember)
        return {};
    return "\"" + fileNameOf(*plan.leftOutFirstMember) + "\" is left out: the image is whole from \"" +
           fileNameOf(plan.files.front()) + "\" on and not with it, so it is taken for an information file.";
}

FileFailure startRefusalOf(const JoinPlan& plan) {
    const std::string& output = plan.output.path;
    // A plan without a refusal is treated like Start and falls to the last line. The function thus
    // gives a failure for any plan, so ask it only when the start was in fact refused.
    switch (plan.refusal.value_or(JoinRefusal::Start)) {
    case JoinRefusal::Input:
        return FileFailure{plan.inputs.refusal->file, plan.inputs.refusal->reason};
    case JoinRefusal::ChecksumFile:
        return *plan.verification.refusal;
    case JoinRefusal::Output:
        // Without a stated problem the output is taken to exist already.
        switch (plan.outputRefusal.value_or(OutputProblem::Exists)) {
        case OutputProblem::FolderMissing:
            return FileFailure{output, "the folder " + plan.output.folder + " does not exist"};
        case OutputProblem::ReadOnlyFolder:
            return FileFailure{output, "the folder " + plan.output.folder + " is on a read-only file system"};
        case OutputProblem::InputIsOutput:
            return FileFailure{output, "this is one of the files to join"};
        case OutputProblem::IsAFolder:
            return FileFailure{output, IsAFolderReason};
        case OutputProblem::ReadOnlyFile:
            return FileFailure{output, ReadOnlyFileReason};
        case OutputProblem::Exists:
        case OutputProblem::SpaceShort:
        case OutputProblem::SpaceUnmeasurable:
            break;
        }
        return FileFailure{output, "the file already exists"};
    default:
        break;
    }
    return plan.startRefusal.value_or(FileFailure{output, "the join cannot start"});
}

std::string endingLines(const JoinEnding& ending, const std::vector<std::string>& verified,
                        const std::vector<std::string>& notices, const PlannedVerification& verification,
                        const std::vector<std::optional<DigestKind>>& matched, std::string_view separator) {
    std::string lines;
    // Puts the break before each line, so the result can be appended to a headline as it is, and
    // stays empty when no line was added.
    const auto add = [&lines](const std::string& line) { lines += "\r\n" + line; };
    const ImageVerdict& image = ending.image;
    if (image.state == Completeness::CannotCheck)
        add("The ISO could not be checked: " + image.reason);
    else if (image.state == Completeness::NotRecognised)
        add("Content not recognised: whether it is complete was not checked.");
    else if (!joinsUnasked(image))
        add("The ISO is not complete: " + verdictText(image, separator) + ".");
    // Said only when something was verified or a checksum file was found, so that a set without checksums
    // looks as it always did.
    if (const std::string line = verifiedLine(verified); !line.empty())
        add(line);
    // What was noted while planning comes before what the join itself reported.
    for (const std::string& notice : verification.notices)
        add(notice);
    for (const std::string& notice : notices)
        add(notice);
    for (const std::string& line : checksumFileLines(verification, &matched))
        add(line);
    return lines;
}

std::string failedVerificationText(const JoinPlan& plan, const std::string& file, const std::string& reason,
                                   const std::string& partFile) {
    // `file` must be spelled exactly as in the plan, since paths are compared as text. A match
    // blames that one input; anything else, such as the joined file, gets the advice to check them
    // all.
    const bool input = std::find(plan.files.begin(), plan.files.end(), file) != plan.files.end();
    const std::string one = inputWordOf(plan);
    std::string text = "The joined image failed verification.\r\n";
    if (input)
        text += "The " + one + " " + file + " :\r\n" + reason + "\r\nThis " + one +
                " is damaged, or it is not the one the checksum file lists: get it again, then join again.";
    else
        text += capitalised(reason) + "\r\nA " + one +
                " is damaged, missing, out of order or from another copy of the image, or the checksum is "
                "for another image: check the " +
                inputsWordOf(plan) + " against their source, then join again.";
    // With a file to delete the text ends in a question after a blank line; without one it is a
    // plain statement, so the caller needs Yes and No only in the first case.
    if (!partFile.empty())
        text += "\r\n\r\nDelete the joined file " + fileNameOf(partFile) + ", which failed verification ?";
    return text;
}

} // namespace velkor
