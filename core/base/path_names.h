#pragma once

#include <string>
#include <string_view>

namespace velkor {

// Paths are taken apart by their text alone, at the last '/'; nothing on disk is looked at.

// The last path component: "dir/disc.gi" -> "disc.gi", "disc.gi" -> "disc.gi", "dir/" -> "".
std::string fileNameOf(std::string_view path);

// The folder of a path as a prefix, up to and including its last '/', so that folderOf(p) + fileNameOf(p)
// is p again: "dir/disc.gi" -> "dir/", "/disc.gi" -> "/", and "" for a bare name (the current folder).
std::string folderOf(std::string_view path);

// The last path component without its last extension: "dir/disc.part.gi" -> "disc.part", ".gi" -> "".
std::string baseNameOf(std::string_view path);

// A folder as folderOf gives it, in the form the system opens and a message names: "." for the current
// folder (the empty prefix), the folder itself otherwise.
std::string openableFolder(std::string_view folder);

} // namespace velkor
