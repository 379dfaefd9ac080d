#pragma once

#include "core/verify/digest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkor {

// Where implantisomd5 noted a few digits of the MD5 of every byte before it, for checkisomd5 to stop at the
// first fragment that differs rather than at the end.
struct ImplantedFragment final {
    std::size_t number = 0; // from 1, as checkisomd5 counts them
    std::int64_t end = 0;   // the digits are those of the MD5 of the bytes before this offset
    std::string digits;
};

// The MD5 that implantisomd5 writes into an ISO 9660 image, in the application-use area of its primary
// volume descriptor ("ISO MD5SUM = …;SKIPSECTORS = …;…FRAGMENT SUMS = …;FRAGMENT COUNT = …;"), as
// checkisomd5 reads it back.
struct ImplantedMd5 final {
    std::string hex;               // lower case
    std::int64_t coveredBytes = 0; // from the start of the image: the volume less the skipped sectors
    std::int64_t areaOffset = 0;   // where the application-use area lies in the image
    std::size_t fragmentCount = 0; // as the area gives it: the fragments are numbered up to it
    std::vector<ImplantedFragment> fragments; // those checkisomd5 checks, in the order of their ends
    // Why the sum cannot be checked, though the image carries one: "its digest "…" is not hexadecimal".
    // checkisomd5 fails such an image. Empty when it can be checked.
    std::string unreadable;
};

inline constexpr std::int64_t ApplicationUseOffset = 883;
inline constexpr std::int64_t ApplicationUseSize = 512;

// The sum implanted in the primary volume descriptor `sector`, found at byte `sectorOffset` of the image;
// none when its area has no "ISO MD5SUM = " at all.
std::optional<ImplantedMd5> implantedMd5In(const unsigned char* sector, std::int64_t sectorOffset);

// The sum implanted in the image that `files` make joined in this order, read across them; none when it
// carries none or its descriptors cannot be read.
std::optional<ImplantedMd5> implantedMd5Of(const std::vector<std::string>& files);

// Computes an image's MD5 as checkisomd5 does, from bytes fed in order: the application-use area counts
// as spaces, and nothing past `coveredBytes` counts. The digits of each fragment are compared as soon as
// its last byte is fed; an unreadable sum hashes nothing.
class ImplantedMd5Check final {
public:
    explicit ImplantedMd5Check(ImplantedMd5 implanted);

    void feed(const unsigned char* data, std::size_t size);
    // True once every covered byte was fed.
    bool complete() const { return m_fed >= m_implanted.coveredBytes; }
    bool matches() const;
    // The first fragment whose digits differ, once its last byte was fed; nothing is hashed after it.
    const ImplantedFragment* failedFragment() const;
    const ImplantedMd5& implanted() const { return m_implanted; }

private:
    // Hashes `size` bytes that lie at `at` in the image, the application-use area as spaces.
    void hash(const unsigned char* data, std::int64_t at, std::int64_t size);
    void endFragment();

    ImplantedMd5 m_implanted;
    Digest m_md5{DigestKind::Md5};
    std::int64_t m_fed = 0;
    std::size_t m_nextFragment = 0;
    // Where that fragment ends; past every byte once all have ended.
    std::int64_t m_nextEnd = 0;
    std::optional<std::size_t> m_failed;
};

} // namespace velkor
