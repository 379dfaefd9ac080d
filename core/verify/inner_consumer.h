#pragma once

#include "core/verify/stream_consumer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velkor {

// The check of what the image holds (inner_check.h) as one more reader of the joined bytes: a file inside
// whose bytes differ fails the join before the output takes its name, named with the inputs that hold
// it. A 7z archive, which cannot be read as it passes, is read from `partPath` once every byte is written.
std::unique_ptr<StreamConsumer> innerCheckConsumer(std::vector<std::int64_t> inputSizes,
                                                   std::vector<std::string> inputNames, std::string partPath);

} // namespace velkor
