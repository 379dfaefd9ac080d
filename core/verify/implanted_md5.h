#pragma once

#include "core/verify/digest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkor {

// The MD5 that implantisomd5 writes into an ISO 9660 image, in the application-use area of its primary
// volume descriptor ("ISO MD5SUM = …;SKIPSECTORS = …;"), as checkisomd5 reads it back.
struct ImplantedMd5 final {
    std::string hex;               // lower case
    std::int64_t coveredBytes = 0; // from the start of the image: the volume less the skipped sectors
    std::int64_t areaOffset = 0;   // where the application-use area lies in the image
};

inline constexpr std::int64_t ApplicationUseOffset = 883;
inline constexpr std::int64_t ApplicationUseSize = 512;

// The sum implanted in the primary volume descriptor `sector`, found at byte `sectorOffset` of the image;
// none when it carries none.
std::optional<ImplantedMd5> implantedMd5In(const unsigned char* sector, std::int64_t sectorOffset);

// The sum implanted in the image that `files` make joined in this order, read across them; none when it
// carries none or its descriptors cannot be read.
std::optional<ImplantedMd5> implantedMd5Of(const std::vector<std::string>& files);

// Computes an image's MD5 as checkisomd5 does, from bytes fed in order: the application-use area counts
// as spaces, and nothing past `coveredBytes` counts.
class ImplantedMd5Check final {
public:
    explicit ImplantedMd5Check(ImplantedMd5 implanted) : m_implanted(std::move(implanted)) {}

    void feed(const unsigned char* data, std::size_t size);
    // True once every covered byte was fed.
    bool complete() const { return m_fed >= m_implanted.coveredBytes; }
    bool matches() const { return complete() && m_md5.hex() == m_implanted.hex; }
    const ImplantedMd5& implanted() const { return m_implanted; }

private:
    ImplantedMd5 m_implanted;
    Digest m_md5{DigestKind::Md5};
    std::int64_t m_fed = 0;
};

} // namespace velkor
