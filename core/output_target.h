#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

// Folder of the main file, its base name and ".iso": "img/disc.gi" -> "img/disc.iso".
std::string defaultOutputPath(std::string_view mainPath);

// A path that can only name a folder: ending in '/', or "." / ".." as its last component. Such an output
// means "in that folder", as it does for cp.
bool namesAFolder(std::string_view output);

// The output inside that folder: its name is the first input's base name and ".iso" ("out/" with
// "img/disc.gi" -> "out/disc.iso").
std::string outputInFolder(std::string_view folder, std::string_view firstInput);

// Appends ".iso" when the last component of the chosen path has no '.' at all; "image." counts as having
// an extension. A path without a file name (empty, or ending in '/') is returned unchanged.
std::string withIsoExtension(std::string_view chosen);

// Bytes available to this user on the volume that will hold outputPath, measured on the nearest existing
// folder up the path (relative paths start from the current folder); -1 when it cannot be measured.
std::int64_t freeBytesForOutput(const std::string& outputPath);

// True when the free bytes look too few for totalSize; an unmeasurable volume (-1) always looks short.
bool spaceLooksShort(std::int64_t freeBytes, std::int64_t totalSize);

} // namespace velkor
