/*
 * Turns the outcome of checking an image's contents into English phrases, with plain functions
 * that keep no state. The report's format steers the wording: for ISO 9660 the list and the files
 * are said to be inside the image, while other formats go without that phrase and their verified
 * items count as entries. An empty verified text or notice list means there is nothing to say.
 */
#include "core/verify/inner_accounts.h"

#include "core/base/path_names.h"
#include "core/base/text_format.h"

namespace velkor {

namespace {

std::string where(const InnerCheckReport& report) {
    return report.format == "ISO 9660" ? " inside the image" : "";
}

// The number picks the noun: 1 gives "1 file", while 0 or 1283 give "0 files" and "1,283 files".
std::string countOf(std::size_t count, const char* one, const char* many) {
    return groupThousands(static_cast<std::int64_t>(count), ",") + " " + (count == 1 ? one : many);
}

} // namespace

std::string innerVerifiedText(const InnerCheckReport& report) {
    if (report.verified == 0 || report.listName.empty())
        return {};
    const bool crcs = report.format != "ISO 9660";
    return countOf(report.verified, crcs ? "entry" : "file", crcs ? "entries" : "files") + " against " +
           report.listName + where(report);
}

std::vector<std::string> innerNotices(const InnerCheckReport& report) {
    std::vector<std::string> notices;
    const std::string list = report.listName + where(report);
    if (!report.unreadableList.empty())
        notices.push_back("the list inside the image cannot be used: " + report.unreadableList);
    if (report.absentCount > 0) {
        std::string names;
        for (const std::string& name : report.absent)
            names += (names.empty() ? "" : ", ") + name;
        // The count comes from absentCount, not from the names, which may be fewer: 12 absent with
        // 10 named says "12 files" and ends in " ...".
        notices.push_back(list + " lists " + countOf(report.absentCount, "file", "files") +
                          " that the image does not hold: " + names +
                          (report.absentCount > report.absent.size() ? " ..." : ""));
    }
    // Without a list name there is nothing the files could be missing from, so the count goes
    // unsaid.
    if (report.unlisted > 0 && !report.listName.empty() && report.format == "ISO 9660")
        notices.push_back(countOf(report.unlisted, "file", "files") + " inside the image " +
                          (report.unlisted == 1 ? "is" : "are") + " not in " + report.listName +
                          ", so not verified");
    if (!report.unreadableImage.empty())
        notices.push_back("the files inside the image could not all be read: " + report.unreadableImage);
    if (!report.note.empty())
        notices.push_back(report.note);
    return notices;
}

std::string innerMismatchText(const InnerMismatch& mismatch, const InnerCheckReport& report,
                              const std::vector<std::string>& inputs) {
    std::string text = mismatch.fileInside + where(report) + ": " + mismatch.reason;
    std::string holders;
    for (const std::size_t index : mismatch.inputs) {
        // An index past the given inputs is passed over; if none is left, the clause about holders
        // is dropped.
        if (index < inputs.size())
            holders += (holders.empty() ? "" : " and ") + displayName(inputs[index]);
    }
    if (!holders.empty())
        text += "; its bytes lie in " + holders;
    return text;
}

} // namespace velkor
