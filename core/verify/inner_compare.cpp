/*
 * Picks an image's checksum list by the names in its root and, once the image has been read, holds
 * the digests of the files seen against it. listAmong comes first and settles both the list and
 * the algorithm the files are hashed with; compareWithList comes last, parses the collected list
 * and fills in the report and the mismatch. Digests are compared as raw bytes, and hexadecimal is
 * made again only for the failure text.
 */
#include "core/verify/checksum_list.h"
#include "core/verify/inner_entries.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_set>

namespace velkor::inner {
namespace {

// Enough names for a reader to see what is missing; the count says the rest.
constexpr std::size_t MaxNamedAbsent = 10;

// The casts matter because std::tolower is undefined for negative char values.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool gives(const ChecksumEntry& entry, DigestKind kind) {
    return entry.kind == kind ||
           std::find(entry.alternatives.begin(), entry.alternatives.end(), kind) != entry.alternatives.end();
}

// The entries that give the algorithm the files were hashed with, or why the list is of no use.
std::vector<const ChecksumEntry*> usableEntries(const ImageList& list, const ChecksumList* parsed,
                                                std::string& whyNot) {
    // These point into parsed->entries, so the parsed list must outlive them. With no parsed list,
    // whyNot keeps the reason the caller already has.
    std::vector<const ChecksumEntry*> usable;
    if (parsed) {
        // A list that names itself (made by a find that saw it being written) cannot give its own digest.
        for (const ChecksumEntry& entry : parsed->entries)
            if (gives(entry, list.kind) && entry.name != list.name)
                usable.push_back(&entry);
        if (usable.empty())
            whyNot = "no line of " + list.name + " gives a " + digestName(list.kind) + " and a file name" +
                     (parsed->problems.empty() ? "" : " (" + parsed->problems.front() + ")");
    }
    return usable;
}

std::string hexOf(const std::array<unsigned char, 32>& digest, DigestKind kind) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // The algorithm decides how much of the array is used: SHA-256's 64 hex digits take all 32
    // bytes, MD5's 32 the first 16.
    for (std::size_t i = 0; i < digestHexLength(kind) / 2; ++i)
        hex += {digits[digest[i] >> 4], digits[digest[i] & 15]};
    return hex;
}

} // namespace

// Expects hex digits, in either case: "aF" gives 10 << 4 | 15 = 175, as 'F' | 0x20 is 'f'. Bytes
// past a shorter digest stay zero, which lets two MD5 digests be compared as whole arrays.
std::array<unsigned char, 32> digestBytes(std::string_view hex) {
    std::array<unsigned char, 32> bytes{};
    const auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size() && i / 2 < bytes.size(); i += 2)
        bytes[i / 2] = static_cast<unsigned char>(value(hex[i]) << 4 | value(hex[i + 1]));
    return bytes;
}

std::optional<ImageList> listAmong(const std::vector<std::string>& rootNames) {
    static const std::pair<const char*, DigestKind> known[] = {{"sha256sum.txt", DigestKind::Sha256},
                                                               {"SHA256SUMS", DigestKind::Sha256},
                                                               {"md5sum.txt", DigestKind::Md5},
                                                               {"MD5SUMS", DigestKind::Md5}};
    // The table is the outer loop so that its order decides, not the root's: MD5SUMS beside
    // SHA256SUMS still gives SHA256SUMS. The name is kept as the image spells it, because the
    // reader later finds the file by exact path.
    for (const auto& [name, kind] : known)
        for (const std::string& seen : rootNames)
            if (sameIgnoringCase(seen, name))
                return ImageList{seen, kind, {}, false, false};
    return std::nullopt;
}

std::vector<std::size_t> inputsHolding(const std::vector<std::int64_t>& inputSizes, std::int64_t first,
                                       std::int64_t last) {
    std::vector<std::size_t> inputs;
    std::int64_t start = 0;
    // Input i covers [start, start + size) and counts when that overlaps [first, last). With three
    // inputs of 100 bytes, [150, 250) gives 1 and 2, but [150, 200) gives 1 alone. An unknown
    // first of -1 gives none.
    for (std::size_t i = 0; i < inputSizes.size() && first >= 0; start += inputSizes[i++])
        if (first < start + inputSizes[i] && start < last)
            inputs.push_back(i);
    return inputs;
}

void compareWithList(ImageList list, const SeenFiles& seen, const std::vector<std::int64_t>& inputSizes,
                     bool reachedEnd, InnerCheckResult& result) {
    InnerCheckReport& report = result.report;
    std::string whyNot;
    std::optional<ChecksumList> parsed;
    if (!list.read)
        whyNot = list.name + " is named in the root, but its bytes did not pass";
    else if (list.tooLarge)
        whyNot = list.name + " is too large for a list of files";
    else
        parsed = checksumListOf(list.bytes, list.name, whyNot);
    // Swapping with an empty string releases the memory, which clear() need not do.
    std::string().swap(list.bytes);
    const std::vector<const ChecksumEntry*> usable = usableEntries(list, parsed ? &*parsed : nullptr, whyNot);
    if (usable.empty()) {
        report.unreadableList = list.name + ": " + whyNot;
        return;
    }
    std::unordered_set<std::string_view> listed;
    const SeenFile* firstBad = nullptr;
    const ChecksumEntry* firstBadEntry = nullptr;
    for (const ChecksumEntry* entry : usable) {
        listed.insert(entry->name);
        const auto file = seen.find(entry->name);
        if (file == seen.end()) {
            // When reading stopped early the file may lie further on, so nothing is counted.
            // Otherwise 12 absent files give 10 names and a count of 12.
            if (reachedEnd && report.absentCount++ < MaxNamedAbsent)
                report.absent.push_back(entry->name);
        } else if (file->second.digest == digestBytes(entry->hex)) {
            ++report.verified;
        } else if (!firstBad || file->second.first < firstBad->first) {
            // The lowest offset wins whatever the list's order; on a tie the entry met earlier
            // stays.
            firstBad = &file->second;
            firstBadEntry = entry;
        }
    }
    for (const auto& [path, file] : seen)
        report.unlisted += !listed.contains(path) && path != list.name;
    if (firstBad)
        result.mismatch = InnerMismatch{
            firstBadEntry->name, inputsHolding(inputSizes, firstBad->first, firstBad->last),
            "its " + digestName(list.kind) + " is " + hexOf(firstBad->digest, list.kind) + ", line " +
                std::to_string(firstBadEntry->line) + " of " + list.name + " gives " + firstBadEntry->hex};
}

} // namespace velkor::inner
