#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

// Folder of the main file, its base name and ".iso": "img/disc.gi" -> "img/disc.iso".
std::string defaultOutputPath(std::string_view mainPath);

// Appends ".iso" when the last component of the chosen path has no '.' at all; "image." counts as having
// an extension. A path without a file name (empty, or ending in '/') is returned unchanged.
std::string withIsoExtension(std::string_view chosen);

// Bytes available to this user on the volume that will hold outputPath, measured on the nearest existing
// folder up the path (relative paths start from the current folder); -1 when it cannot be measured.
std::int64_t freeBytesForOutput(const std::string& outputPath);

// True when the free bytes look too few for totalSize; an unmeasurable volume (-1) always looks short.
bool spaceLooksShort(std::int64_t freeBytes, std::int64_t totalSize);

} // namespace velkor
