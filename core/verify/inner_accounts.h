#pragma once

#include "core/verify/inner_check.h"

#include <string>
#include <vector>

namespace velkor {

// How both front ends say what the image's own list or CRCs came to.

// "1,283 files against md5sum.txt inside the image", for the line of what was verified; empty when
// nothing was.
std::string innerVerifiedText(const InnerCheckReport& report);

// What is said beside, never fatal: files listed but absent, files not listed, a list or an image that
// could not be read, what is checked elsewhere.
std::vector<std::string> innerNotices(const InnerCheckReport& report);

// The failure: the file inside, the list line, and the inputs that hold its bytes.
std::string innerMismatchText(const InnerMismatch& mismatch, const InnerCheckReport& report,
                              const std::vector<std::string>& inputs);

} // namespace velkor
