#include "core/verify/implanted_md5.h"

#include "core/image/image_stream.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace velkor {

namespace {

constexpr std::int64_t SectorBytes = 2048;
// What implantisomd5 leaves out at the end unless it says otherwise.
constexpr std::int64_t DefaultSkipSectors = 15;

std::optional<std::int64_t> numberAfter(std::string_view area, std::string_view label) {
    const auto at = area.find(label);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    std::size_t i = at + label.size();
    const std::size_t start = i;
    for (; i < area.size() && area[i] >= '0' && area[i] <= '9' && i - start < 9; ++i)
        value = value * 10 + (area[i] - '0');
    if (i == start || (i < area.size() && area[i] != ';'))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ImplantedMd5> implantedMd5In(const unsigned char* sector, std::int64_t sectorOffset) {
    const std::string_view area(reinterpret_cast<const char*>(sector) + ApplicationUseOffset,
                                ApplicationUseSize);
    constexpr std::string_view label = "ISO MD5SUM = ";
    const auto at = area.find(label);
    if (at == std::string_view::npos || at + label.size() + 32 > area.size())
        return std::nullopt;
    ImplantedMd5 sum;
    for (char c : area.substr(at + label.size(), 32)) {
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
        sum.hex += c;
    }
    // checkisomd5 takes the volume size from its big-endian copy, in 2048-byte sectors.
    const std::int64_t volumeSectors = std::int64_t(sector[84]) << 24 | std::int64_t(sector[85]) << 16 |
                                       std::int64_t(sector[86]) << 8 | std::int64_t(sector[87]);
    const std::int64_t skip = numberAfter(area, "SKIPSECTORS = ").value_or(DefaultSkipSectors);
    sum.coveredBytes = (volumeSectors - skip) * SectorBytes;
    sum.areaOffset = sectorOffset + ApplicationUseOffset;
    if (sum.coveredBytes <= sum.areaOffset + ApplicationUseSize)
        return std::nullopt;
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

void ImplantedMd5Check::feed(const unsigned char* data, std::size_t size) {
    const std::int64_t take = std::min<std::int64_t>(
        static_cast<std::int64_t>(size), std::max<std::int64_t>(0, m_implanted.coveredBytes - m_fed));
    const std::int64_t areaStart = m_implanted.areaOffset;
    const std::int64_t areaEnd = areaStart + ApplicationUseSize;
    std::int64_t done = 0;
    while (done < take) {
        const std::int64_t at = m_fed + done;
        if (at >= areaStart && at < areaEnd) {
            // The area held the sum itself when it was computed: blanks then.
            const std::int64_t blanks = std::min(areaEnd, m_fed + take) - at;
            static const std::string spaces(ApplicationUseSize, ' ');
            m_md5.update(spaces.data(), static_cast<std::size_t>(blanks));
            done += blanks;
            continue;
        }
        const std::int64_t until = at < areaStart ? std::min(areaStart, m_fed + take) : m_fed + take;
        m_md5.update(data + done, static_cast<std::size_t>(until - at));
        done += until - at;
    }
    m_fed += take;
}

} // namespace velkor
