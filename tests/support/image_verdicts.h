#pragma once

#include "core/image/image_check.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkor::testing {

// The image the files make, judged on the bytes they hold.
inline ImageVerdict checkImage(const std::vector<std::string>& files) {
    const ImageInfo info = inspectImage(files);
    return judgeImage(info, info.dataBytes);
}

// How many bytes the image lacks when `heldBytes` are all there is of it; nothing when it is whole or was
// not recognised.
inline std::optional<std::int64_t> missingBytes(const ImageInfo& info, std::int64_t heldBytes) {
    const ImageVerdict verdict = judgeImage(info, heldBytes);
    if (verdict.state != Completeness::Short)
        return std::nullopt;
    return verdict.missingBytes;
}

} // namespace velkor::testing
