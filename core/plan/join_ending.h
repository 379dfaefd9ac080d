#pragma once

#include "core/image/image_check.h"
#include "core/verify/verification_plan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velkor {

// What a completed join leaves to say, read back from the finished file; the front ends word it.
struct JoinEnding final {
    ImageVerdict image; // of the finished file, as written
    // Something is left unproven: the image is not complete or could not be checked, or nothing was
    // verified while a checksum file could not be used. The join then finished with a warning, not plainly.
    bool warns = false;
};

// `verified`: what matched during the join, one line each; `notices`: what its readers could not check.
JoinEnding judgeEnding(const std::string& output, std::int64_t bytesCopied,
                       const PlannedVerification& verification, const std::vector<std::string>& verified,
                       const std::vector<std::string>& notices = {});

} // namespace velkor
