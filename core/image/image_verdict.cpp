// The one verdict on an image, and its texts: decided here, rendered by the window and velkor-join alike.
#include "core/image/image_check.h"

#include "core/base/text_format.h"

#include <algorithm>
#include <tuple>

namespace velkor {

namespace {

// Which of two ends of the same size names the size: a mark found at its place, then the order of
// EndSource.
bool namesTheSizeBefore(const DeclaredEnd& a, const DeclaredEnd& b) {
    return std::make_tuple(-a.end, !a.found, a.source) < std::make_tuple(-b.end, !b.found, b.source);
}

std::string tablesText(const ImageInfo& info) {
    std::vector<std::string> tables;
    if (info.mbr)
        tables.emplace_back("MBR");
    if (info.gpt)
        tables.emplace_back("GPT");
    if (info.appleMap)
        tables.emplace_back("an Apple partition map");
    std::string text;
    for (std::size_t i = 0; i < tables.size(); ++i)
        text += (i == 0 ? " with " : i + 1 == tables.size() ? " and " : ", ") + tables[i];
    return text;
}

std::string missingMarkText(const MissingMark& mark, std::string_view groupSeparator) {
    if (mark.source == EndSource::GptBackupHeader)
        return "its GPT backup header is not at byte " + groupThousands(mark.at, groupSeparator);
    return "no UDF closing anchor ends it";
}

} // namespace

std::string endSourceName(const DeclaredEnd& end) {
    const std::string number = std::to_string(end.number);
    switch (end.source) {
    case EndSource::Iso9660Volume:
        return "the ISO 9660 volume";
    case EndSource::GptBackupHeader:
        return "the GPT backup header";
    case EndSource::GptPartition:
        return "GPT partition " + number;
    case EndSource::MbrPartition:
        return "MBR partition " + number;
    case EndSource::ApplePartition:
        return "Apple partition " + number;
    case EndSource::ElToritoImage:
        return "El Torito boot image " + number;
    case EndSource::UdfAnchor:
        return "the UDF anchor at sector 256";
    case EndSource::UdfPartition:
        return end.number == 0 ? "the UDF partition" : "UDF partition " + number;
    case EndSource::UdfDescriptors:
        return end.number == 1 ? "the UDF main volume descriptor sequence"
                               : "the UDF reserve volume descriptor sequence";
    case EndSource::UdfClosingAnchor:
        return "the UDF closing anchor";
    }
    return "a structure";
}

std::string imageDescription(const ImageInfo& info) {
    const std::string kind = info.kind == ImageKind::Udf ? "UDF image"
                             : info.udf                  ? "ISO 9660/UDF image"
                                                         : "ISO 9660 image";
    return (info.volumeId.empty() ? kind + " without a volume label" : kind + " \"" + info.volumeId + "\"") +
           tablesText(info);
}

ImageVerdict judgeImage(const ImageInfo& info, std::int64_t heldBytes) {
    ImageVerdict verdict;
    verdict.heldBytes = heldBytes;
    if (info.kind == ImageKind::Unreadable || info.kind == ImageKind::NotRecognised || info.ends.empty()) {
        verdict.state =
            info.kind == ImageKind::Unreadable ? Completeness::CannotCheck : Completeness::NotRecognised;
        verdict.reason =
            info.ends.empty() && info.reason.empty() ? "no structure says where it ends" : info.reason;
        return verdict;
    }
    verdict.description = imageDescription(info);
    verdict.setBy = *std::min_element(info.ends.begin(), info.ends.end(), namesTheSizeBefore);
    verdict.declaredSize = verdict.setBy.end;
    verdict.atLeast = verdict.setBy.atLeast;
    if (heldBytes < verdict.declaredSize) {
        verdict.state = Completeness::Short;
        verdict.missingBytes = verdict.declaredSize - heldBytes;
        // The first structure the bytes held do not reach; of two that end together, the one named first.
        for (const DeclaredEnd& end : info.ends) {
            if (end.end > heldBytes &&
                (!verdict.cutAt ||
                 std::tie(end.end, end.source) < std::tie(verdict.cutAt->end, verdict.cutAt->source)))
                verdict.cutAt = end;
        }
        return verdict;
    }
    if (!info.missingMarks.empty()) {
        verdict.state = Completeness::EndNotFound;
        verdict.absent = info.missingMarks.front();
        return verdict;
    }
    verdict.state = Completeness::Complete;
    return verdict;
}

std::string verdictText(const ImageVerdict& verdict, std::string_view groupSeparator) {
    const std::string atLeast = verdict.atLeast ? "at least " : "";
    const auto bytes = [groupSeparator](std::int64_t count) { return byteCountText(count, groupSeparator); };
    switch (verdict.state) {
    case Completeness::Complete: {
        std::string how = "end of " + endSourceName(verdict.setBy);
        if (verdict.setBy.found)
            how = verdict.setBy.source == EndSource::GptBackupHeader ? "backup header found at the end"
                                                                     : "closing anchor found at the end";
        return verdict.description + ", " + bytes(verdict.declaredSize) + " (" + how + "): complete";
    }
    case Completeness::Short: {
        std::string text = verdict.description + ", declares " + atLeast + bytes(verdict.declaredSize) +
                           " (end of " + endSourceName(verdict.setBy) + "): short by " + atLeast +
                           bytes(verdict.missingBytes);
        if (verdict.cutAt)
            text += std::string(", it ends ") +
                    (verdict.cutAt->start < verdict.heldBytes ? "inside " : "before ") +
                    endSourceName(*verdict.cutAt);
        return text;
    }
    case Completeness::EndNotFound:
        return verdict.description + ", " + atLeast + bytes(verdict.declaredSize) + ", but " +
               missingMarkText(*verdict.absent, groupSeparator) + ": not complete";
    case Completeness::NotRecognised:
        return "not recognised as an ISO 9660 or UDF image (" + verdict.reason + ")";
    case Completeness::CannotCheck:
        break;
    }
    return verdict.reason;
}

std::string verdictConsequence(const ImageVerdict& verdict, std::string_view inputs) {
    switch (verdict.state) {
    case Completeness::Short:
        return "its last " + std::string(inputs) + " seem missing";
    case Completeness::EndNotFound:
        return "its " + std::string(inputs) + " seem out of order, or it is damaged";
    case Completeness::CannotCheck:
        return "whether it is complete cannot be told";
    case Completeness::Complete:
    case Completeness::NotRecognised:
        break;
    }
    return {};
}

bool joinsUnasked(const ImageVerdict& verdict) {
    return verdict.state == Completeness::Complete || verdict.state == Completeness::NotRecognised;
}

std::string imageVerdictText(const ImageInfo& info, std::int64_t heldBytes, std::string_view groupSeparator) {
    return verdictText(judgeImage(info, heldBytes), groupSeparator);
}

} // namespace velkor
