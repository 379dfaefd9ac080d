#pragma once

#include "core/base/text_format.h"

#include <string>

namespace velkor {

// A failure that names the file concerned and the system's reason.
struct FileFailure final {
    std::string file;
    std::string reason;
    // For a failed join: true when its incomplete file is left behind; the output itself is untouched.
    bool partFileLeft = false;
    // Every byte was read, but a value given for them did not match: the file named is whole, and wrong.
    bool failedVerification = false;
    std::string message() const { return file.empty() ? reason : displayName(file) + ": " + reason; }
};

} // namespace velkor
