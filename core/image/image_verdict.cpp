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
    // The end is negated so the larger one sorts first, and found is inverted because false sorts
    // before true. Of ends 4096 and 1024, the 4096 one comes first; of two at 4096, the one marked
    // found does.
    return std::make_tuple(-a.end, !a.found, a.source) < std::make_tuple(-b.end, !b.found, b.source);
}

// The text carries its own leading space, so callers append it straight to a description; with no
// table it is empty and adds nothing.
std::string tablesText(const ImageInfo& info) {
    std::vector<std::string> tables;
    if (info.mbr)
        tables.emplace_back("MBR");
    if (info.gpt)
        tables.emplace_back("GPT");
    if (info.appleMap)
        tables.emplace_back("an Apple partition map");
    std::string text;
    // The last table gets " and ", those between get a comma. All three give " with MBR, GPT and
    // an Apple partition map", two give " with MBR and GPT".
    for (std::size_t i = 0; i < tables.size(); ++i)
        text += (i == 0 ? " with " : i + 1 == tables.size() ? " and " : ", ") + tables[i];
    return text;
}

// Each text is a clause that verdictText puts after "but" and before ": not complete", so it must
// read on from there. The offset appears only in the cases where the place helps.
std::string missingMarkText(const MissingMark& mark, std::string_view groupSeparator) {
    const std::string at = groupThousands(mark.at, groupSeparator);
    switch (mark.source) {
    case EndSource::GptBackupHeader:
        return "its GPT backup header is not at byte " + at;
    case EndSource::UdfClosingAnchor:
        return "no UDF closing anchor ends it";
    case EndSource::SevenZipHeader:
        return "its header database at byte " + at + " does not match its CRC";
    case EndSource::ZipEndRecord:
        return "its end of central directory record is not where its directory ends (byte " + at + ")";
    case EndSource::ZipEndRecordAtEnd:
        return "no end of central directory record ends it";
    case EndSource::ZipCentralDirectory:
        return "its central directory is not at byte " + at;
    case EndSource::DataPastEnd:
        return "more bytes follow the end it declares, from byte " + at;
    case EndSource::ZipLocalHeader:
        return "it does not start with a zip entry";
    case EndSource::TarHeader:
        return "the tar header due at byte " + at + " is not there";
    case EndSource::TarEndBlocks:
        return "its end-of-archive blocks are not at its end";
    case EndSource::XzStream:
        return "no xz stream footer ends it at byte " + at;
    case EndSource::SquashfsFilesystem:
        return "its id table at byte " + at + " is not where the superblock says";
    case EndSource::VhdFooter:
        return "no VHD footer ends it";
    default:
        break;
    }
    // Any source without a wording of its own still yields a clause with the offset.
    return "a structure is not at byte " + at;
}

// "backup header found at the end", for an image whose size is set by a mark found at its place.
std::string foundMarkText(const DeclaredEnd& end) {
    switch (end.source) {
    case EndSource::GptBackupHeader:
        return "backup header found at the end";
    case EndSource::UdfClosingAnchor:
        return "closing anchor found at the end";
    case EndSource::UdfVat:
        return "virtual allocation table found at the end";
    case EndSource::SevenZipHeader:
        return "header database found at the end, its CRC matching";
    case EndSource::ZipEndRecord:
        return "central directory and its end record found at the end";
    case EndSource::TarEndBlocks:
        return "end-of-archive blocks found";
    case EndSource::XzStream:
        return "stream footer and index found at the end";
    case EndSource::SquashfsFilesystem:
        return "bytes used, its id table found where it says";
    case EndSource::VhdFooter:
        return "footer found at the end";
    default:
        break;
    }
    // A found mark without its own wording reads the same as an end that was not looked up.
    return "end of " + endSourceName(end);
}

std::string kindText(const ImageInfo& info) {
    switch (info.kind) {
    case ImageKind::Udf:
        return "UDF image";
    case ImageKind::Iso9660:
        return info.udf ? "ISO 9660/UDF image" : "ISO 9660 image";
    case ImageKind::RawDisk:
        return "disk image";
    case ImageKind::SevenZip:
        return "7z archive";
    case ImageKind::Zip:
        return "zip archive";
    case ImageKind::Tar:
        return "tar archive";
    case ImageKind::Xz:
        return "xz stream";
    case ImageKind::Squashfs:
        return "squashfs filesystem";
    case ImageKind::Vhd:
        return "VHD disk image";
    // judgeImage returns for these two kinds before it asks for a description, so the fallback
    // word serves only other callers of imageDescription. Listing them instead of using a default
    // lets the compiler warn when a new kind is not handled.
    case ImageKind::NotRecognised:
    case ImageKind::Unreadable:
        break;
    }
    return "data";
}

bool isVolume(ImageKind kind) {
    return kind == ImageKind::Iso9660 || kind == ImageKind::Udf;
}

} // namespace

// The names are noun phrases that must fit after "end of", "inside" and "before". The number is
// used only by sources that can occur more than once.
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
        // addSequenceEnds passes 0 when the volume has a single partition and counts from 1 when
        // there are several, so a lone partition gets no number.
        return end.number == 0 ? "the UDF partition" : "UDF partition " + number;
    case EndSource::UdfDescriptors:
        // The UDF reader records the main sequence as 1 and the reserve as 2; any number but 1
        // reads as the reserve.
        return end.number == 1 ? "the UDF main volume descriptor sequence"
                               : "the UDF reserve volume descriptor sequence";
    case EndSource::UdfClosingAnchor:
        return "the UDF closing anchor";
    case EndSource::UdfVat:
        return "the UDF virtual allocation table";
    case EndSource::SevenZipHeader:
        return "the 7z header database";
    case EndSource::ZipCentralDirectory:
        return "the zip central directory";
    case EndSource::ZipEndRecord:
        return "the zip end of central directory record";
    case EndSource::ZipLocalHeader:
        return "the first zip entry";
    // Named just like ZipEndRecord; the two sources differ only in what missingMarkText says of
    // them.
    case EndSource::ZipEndRecordAtEnd:
        return "the zip end of central directory record";
    case EndSource::DataPastEnd:
        return "the declared end";
    case EndSource::TarEndBlocks:
        return "the tar end-of-archive blocks";
    case EndSource::TarHeader:
        return "tar entry " + number;
    case EndSource::XzStream:
        return end.number <= 1 ? "the xz stream" : "xz stream " + number + " from the end";
    case EndSource::XzStreamHeader:
        return "the xz stream header";
    case EndSource::SquashfsFilesystem:
        return "the squashfs filesystem";
    case EndSource::VhdFooter:
        return "the VHD footer";
    case EndSource::VhdBlock:
        return "VHD block " + number;
    }
    return "a structure";
}

std::string imageDescription(const ImageInfo& info) {
    const std::string kind = kindText(info);
    // Only volumes mention a label, and they say so when it is empty; for other kinds volumeId is
    // ignored.
    if (!isVolume(info.kind))
        return kind + tablesText(info);
    return (info.volumeId.empty() ? kind + " without a volume label" : kind + " \"" + info.volumeId + "\"") +
           tablesText(info);
}

namespace {

// The verdict is taken by value and returned with what was already filled in, such as the held
// bytes and the description; only the state and reason change.
ImageVerdict unproven(ImageVerdict verdict, Completeness state, std::string reason) {
    verdict.state = state;
    verdict.reason = std::move(reason);
    return verdict;
}

} // namespace

// The tests run from strongest to weakest and the first that applies decides: unreadable, not
// recognised, short, damaged, an end mark missing, no end declared. Complete is what remains, so a
// new reason for doubt has to be tested before the last lines.
ImageVerdict judgeImage(const ImageInfo& info, std::int64_t heldBytes) {
    ImageVerdict verdict;
    verdict.heldBytes = heldBytes;
    if (info.kind == ImageKind::Unreadable)
        return unproven(verdict, Completeness::CannotCheck, info.reason);
    if (info.kind == ImageKind::NotRecognised)
        return unproven(verdict, Completeness::NotRecognised, info.reason);
    verdict.description = imageDescription(info);
    // min_element on an empty list returns the end iterator, which must not be dereferenced.
    // Without ends, setBy and declaredSize keep their initial values.
    if (!info.ends.empty()) {
        // The minimum under this ordering is the end that lies furthest out, so the image is as
        // large as its furthest structure says.
        verdict.setBy = *std::min_element(info.ends.begin(), info.ends.end(), namesTheSizeBefore);
        verdict.declaredSize = verdict.setBy.end;
        verdict.atLeast = verdict.setBy.atLeast;
    }
    // Short first: a structure the bytes do not reach is proof enough, even in a damaged image.
    if (heldBytes < verdict.declaredSize) {
        // Holding exactly the declared size is not short, nor is holding more. With 1,000 bytes
        // declared and 700 held, 300 are missing.
        verdict.state = Completeness::Short;
        verdict.missingBytes = verdict.declaredSize - heldBytes;
        // The first structure the bytes held do not reach; of two that end together, the one named first.
        for (const DeclaredEnd& end : info.ends) {
            // The smallest end past the held bytes wins, not the one that sets the size: with 700
            // bytes held and ends at 500, 800 and 1,000, cutAt is the one at 800 while setBy is
            // the one at 1,000. Testing for an empty cutAt first keeps the comparison from
            // dereferencing it.
            if (end.end > heldBytes &&
                (!verdict.cutAt ||
                 std::tie(end.end, end.source) < std::tie(verdict.cutAt->end, verdict.cutAt->source)))
                verdict.cutAt = end;
        }
        return verdict;
    }
    // verdictText shows the reason alone for CannotCheck, so the description has to be part of it.
    if (!info.damage.empty())
        return unproven(verdict, Completeness::CannotCheck, verdict.description + ": " + info.damage);
    // Only the first missing mark is reported, so the order in which a reader adds them decides
    // the wording. verdictText dereferences absent in this state, so the two must be set together.
    if (!info.missingMarks.empty()) {
        verdict.state = Completeness::EndNotFound;
        verdict.absent = info.missingMarks.front();
        return verdict;
    }
    // Without a declared end the size test above proves nothing, so the image must not pass as
    // complete.
    if (info.ends.empty())
        return unproven(verdict, Completeness::CannotCheck,
                        verdict.description + ": no structure says where it ends");
    verdict.state = Completeness::Complete;
    return verdict;
}

std::string verdictText(const ImageVerdict& verdict, std::string_view groupSeparator) {
    // When the size is only a lower bound, so is the shortfall worked out from it; the words
    // therefore go before both numbers in the short text.
    const std::string atLeast = verdict.atLeast ? "at least " : "";
    const auto bytes = [groupSeparator](std::int64_t count) { return byteCountText(count, groupSeparator); };
    switch (verdict.state) {
    case Completeness::Complete: {
        const std::string how =
            verdict.setBy.found ? foundMarkText(verdict.setBy) : "end of " + endSourceName(verdict.setBy);
        return verdict.description + ", " + bytes(verdict.declaredSize) + " (" + how + "): complete";
    }
    case Completeness::Short: {
        std::string text = verdict.description + ", declares " + atLeast + bytes(verdict.declaredSize) +
                           " (end of " + endSourceName(verdict.setBy) + "): short by " + atLeast +
                           bytes(verdict.missingBytes);
        // A structure that starts before the held bytes run out was cut through, otherwise it was
        // never reached. With 700 bytes held, one from 600 to 800 reads "inside" and one from 700
        // to 800 "before".
        if (verdict.cutAt)
            text += std::string(", it ends ") +
                    (verdict.cutAt->start < verdict.heldBytes ? "inside " : "before ") +
                    endSourceName(*verdict.cutAt);
        return text;
    }
    case Completeness::EndNotFound:
        // A declared size of 0 means no structure gave one, so the size is left out rather than
        // shown as zero.
        return verdict.description +
               (verdict.declaredSize > 0 ? ", " + atLeast + bytes(verdict.declaredSize) : "") + ", but " +
               missingMarkText(*verdict.absent, groupSeparator) + ": not complete";
    case Completeness::NotRecognised:
        return "content not recognised (" + verdict.reason + "): whether it is complete was not checked";
    // Here the reason is the whole text. judgeImage never sets NotOneFile, so whoever does must
    // supply a reason too.
    case Completeness::CannotCheck:
    case Completeness::NotOneFile:
        break;
    }
    return verdict.reason;
}

// The inputs text has to be a plural noun, as it is followed by "seem". An empty result means
// there is nothing to add.
std::string verdictConsequence(const ImageVerdict& verdict, std::string_view inputs) {
    switch (verdict.state) {
    case Completeness::Short:
        return "its last " + std::string(inputs) + " seem missing";
    case Completeness::EndNotFound:
        // Where no size is declared before the end mark (a zip without its end record), the data may
        // simply stop short of it.
        if (verdict.declaredSize == 0 || verdict.atLeast)
            return "its last " + std::string(inputs) + " seem missing, or it is damaged";
        // The size is firm here and the held bytes reach it, because judgeImage settles Short
        // before EndNotFound; missing inputs are thus not the likely cause.
        return "its " + std::string(inputs) + " seem out of order, or it is damaged";
    case Completeness::CannotCheck:
        return "whether it is complete cannot be told";
    case Completeness::NotRecognised:
        // judgeImage does not set namedAsImage, so it has to be set on the verdict before this
        // function or joinsUnasked is called.
        if (verdict.namedAsImage)
            return "its name says it is a disc image, but it is none this check recognises";
        break;
    case Completeness::Complete:
    case Completeness::NotOneFile:
        break;
    }
    return {};
}

// Unrecognised data passes unless its name claims an image, since most files are not of a kind
// that can be checked. Short, EndNotFound, CannotCheck and NotOneFile all give false.
bool joinsUnasked(const ImageVerdict& verdict) {
    return verdict.state == Completeness::Complete ||
           (verdict.state == Completeness::NotRecognised && !verdict.namedAsImage);
}

std::string imageVerdictText(const ImageInfo& info, std::int64_t heldBytes, std::string_view groupSeparator) {
    return verdictText(judgeImage(info, heldBytes), groupSeparator);
}

} // namespace velkor
