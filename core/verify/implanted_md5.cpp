#include "core/verify/implanted_md5.h"

#include "core/image/image_stream.h"
#include "core/verify/implanted_md5_fields.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace velkor {

namespace {

constexpr std::int64_t SectorBytes = 2048;
// checkisomd5 reads 16 sectors at a time, and compares a fragment's digits after the read that enters it.
constexpr std::int64_t ReadBytes = 16 * SectorBytes;
// What implantisomd5 writes, and what checkisomd5 takes when the area gives none.
constexpr std::int64_t DefaultFragmentCount = 20;
constexpr std::size_t MaxFragmentDigits = 16;

enum class HexForm { Lower, Upper, Not };

// checkisomd5 compares the digits with those it writes, in lower case, byte for byte.
HexForm hexFormOf(std::string_view text) {
    HexForm form = HexForm::Lower;
    for (const char c : text) {
        if (c >= 'A' && c <= 'F')
            form = HexForm::Upper;
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return HexForm::Not;
    }
    return form;
}

std::string hexProblem(HexForm form) {
    return form == HexForm::Upper ? "in upper case, which checkisomd5 never matches" : "not hexadecimal";
}

// Why the digest and the bytes it covers cannot be taken from the fields; empty when they can.
std::string digestProblem(const ImplantedFields& fields) {
    if (!fields.cutOff.empty())
        return "its " + fields.cutOff + " runs past the end of the application-use area";
    if (!fields.digest)
        return "its \"ISO MD5SUM = \" stands where checkisomd5 does not read it, inside another field";
    if (const HexForm form = hexFormOf(*fields.digest); form != HexForm::Lower)
        return "its digest " + shownAreaText(*fields.digest) + " is " + hexProblem(form);
    if (!fields.skipSectors)
        return "it gives no SKIPSECTORS";
    if (!fields.skipSectorsWhole)
        return "its SKIPSECTORS value " + shownAreaText(fields.skipSectors->text) + " is not a number";
    return {};
}

// The fragments checkisomd5 checks: the covered bytes cut into one more than FRAGMENT COUNT, and each
// compared after the read that enters it; where a read skips a fragment, that one goes unchecked. The
// reason they cannot be checked, or empty.
std::string placeFragments(const ImplantedFields& fields, ImplantedMd5& sum) {
    const std::int64_t count = fields.fragmentCount ? fields.fragmentCount->value : DefaultFragmentCount;
    if (count == 0)
        return {};
    const std::int64_t fragmentBytes = count < 0 ? 0 : sum.coveredBytes / (count + 1);
    if (fragmentBytes == 0)
        return "its FRAGMENT COUNT " +
               shownAreaText(fields.fragmentCount ? fields.fragmentCount->text : std::string()) +
               " cannot cut the image into fragments";
    // More fragments than digits: there are none to compare.
    const auto perFragment = static_cast<std::int64_t>(ImplantedFragmentSumsSize) / count;
    if (perFragment == 0)
        return {};
    sum.fragmentCount = static_cast<std::size_t>(count);
    for (std::int64_t number = 1; number <= count; ++number) {
        const std::int64_t read = (number * fragmentBytes + ReadBytes - 1) / ReadBytes * ReadBytes;
        if (read >= sum.coveredBytes)
            break;
        if (read / fragmentBytes != number)
            continue;
        if (!fields.fragmentSums)
            return "it gives no FRAGMENT SUMS for its " + std::to_string(count) + " fragments";
        std::string digits =
            fields.fragmentSums->substr(static_cast<std::size_t>((number - 1) * perFragment),
                                        std::min<std::size_t>(perFragment, MaxFragmentDigits));
        if (const HexForm form = hexFormOf(digits); form != HexForm::Lower)
            return "its FRAGMENT SUMS give " + shownAreaText(digits) + " for fragment " +
                   std::to_string(number) + ": " + hexProblem(form);
        sum.fragments.push_back({static_cast<std::size_t>(number),
                                 std::min(read + ReadBytes, sum.coveredBytes), std::move(digits)});
    }
    return {};
}

} // namespace

std::optional<ImplantedMd5> implantedMd5In(const unsigned char* sector, std::int64_t sectorOffset) {
    const std::string_view area(reinterpret_cast<const char*>(sector) + ApplicationUseOffset,
                                ApplicationUseSize);
    if (area.find(ImplantedDigestLabel) == std::string_view::npos)
        return std::nullopt;
    const ImplantedFields fields = implantedFieldsIn(area);
    ImplantedMd5 sum;
    sum.areaOffset = sectorOffset + ApplicationUseOffset;
    sum.unreadable = digestProblem(fields);
    if (!sum.unreadable.empty())
        return sum;
    sum.hex = *fields.digest;
    // checkisomd5 takes the volume size from its big-endian copy, in 2048-byte sectors.
    const std::int64_t volumeSectors = std::int64_t(sector[84]) << 24 | std::int64_t(sector[85]) << 16 |
                                       std::int64_t(sector[86]) << 8 | std::int64_t(sector[87]);
    sum.coveredBytes = (volumeSectors - fields.skipSectors->value) * SectorBytes;
    if (sum.coveredBytes <= sum.areaOffset + ApplicationUseSize) {
        sum.unreadable = "its SKIPSECTORS value " + std::to_string(fields.skipSectors->value) +
                         " leaves nothing to check past the descriptor that holds it, in a volume of " +
                         std::to_string(volumeSectors) + " sectors";
        return sum;
    }
    sum.unreadable = placeFragments(fields, sum);
    return sum;
}

std::optional<ImplantedMd5> implantedMd5Of(const std::vector<std::string>& files) {
    // checkisomd5 takes the first primary volume descriptor of the set that starts at sector 16.
    constexpr std::int64_t firstSector = 16;
    constexpr std::int64_t lastSector = firstSector + 64;
    try {
        ImageStream stream(files);
        for (std::int64_t at = firstSector; at < lastSector; ++at) {
            const auto sector = stream.read(at * SectorBytes, SectorBytes);
            if (!sector || std::string_view(reinterpret_cast<const char*>(sector->data()) + 1, 5) != "CD001")
                return std::nullopt;
            if ((*sector)[0] == 1)
                return implantedMd5In(sector->data(), at * SectorBytes);
            if ((*sector)[0] == 255)
                return std::nullopt;
        }
    } catch (const ImageReadFailure&) {
        // The image check says what could not be read.
    }
    return std::nullopt;
}

ImplantedMd5Check::ImplantedMd5Check(ImplantedMd5 implanted)
    : m_implanted(std::move(implanted)),
      m_nextEnd(m_implanted.fragments.empty() ? std::numeric_limits<std::int64_t>::max()
                                              : m_implanted.fragments.front().end) {}

void ImplantedMd5Check::feed(const unsigned char* data, std::size_t size) {
    const std::int64_t take = std::min<std::int64_t>(
        static_cast<std::int64_t>(size), std::max<std::int64_t>(0, m_implanted.coveredBytes - m_fed));
    for (std::int64_t done = 0; done < take && !m_failed && m_implanted.unreadable.empty();) {
        // Cut where the next fragment ends: its digits are those of the MD5 up to there.
        const std::int64_t piece = std::min(take - done, m_nextEnd - (m_fed + done));
        hash(data + done, m_fed + done, piece);
        done += piece;
        if (m_fed + done == m_nextEnd)
            endFragment();
    }
    m_fed += take;
}

void ImplantedMd5Check::hash(const unsigned char* data, std::int64_t at, std::int64_t size) {
    // The area held the sum itself when it was computed: blanks then.
    static const std::string spaces(ApplicationUseSize, ' ');
    const std::int64_t blankFrom = std::clamp(m_implanted.areaOffset, at, at + size);
    const std::int64_t blankTo = std::clamp(m_implanted.areaOffset + ApplicationUseSize, at, at + size);
    if (blankFrom > at)
        m_md5.update(data, static_cast<std::size_t>(blankFrom - at));
    if (blankTo > blankFrom)
        m_md5.update(spaces.data(), static_cast<std::size_t>(blankTo - blankFrom));
    if (at + size > blankTo)
        m_md5.update(data + (blankTo - at), static_cast<std::size_t>(at + size - blankTo));
}

void ImplantedMd5Check::endFragment() {
    const ImplantedFragment& fragment = m_implanted.fragments[m_nextFragment];
    const std::string hex = m_md5.hex();
    // One digit a byte, the first that printf's %x writes of it: "7" for 0x07, "a" for 0xa7.
    for (std::size_t i = 0; i < fragment.digits.size() && !m_failed; ++i) {
        if ((hex[2 * i] != '0' ? hex[2 * i] : hex[2 * i + 1]) != fragment.digits[i])
            m_failed = m_nextFragment;
    }
    ++m_nextFragment;
    m_nextEnd = m_nextFragment < m_implanted.fragments.size() ? m_implanted.fragments[m_nextFragment].end
                                                              : std::numeric_limits<std::int64_t>::max();
}

bool ImplantedMd5Check::matches() const {
    return m_implanted.unreadable.empty() && !m_failed && complete() && m_md5.hex() == m_implanted.hex;
}

const ImplantedFragment* ImplantedMd5Check::failedFragment() const {
    return m_failed ? &m_implanted.fragments[*m_failed] : nullptr;
}

} // namespace velkor
