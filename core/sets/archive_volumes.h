#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// Archivers that spread one archive over volumes write archives, not pieces of one file: joined end to end
// they make no archive, so they are told apart from split sets by their names and refused.
//   movie.part1.rar, movie.part01.rar      RAR volumes
//   movie.rar, movie.r00, movie.r01        RAR volumes of the older naming
//   game.z01, game.z02, game.zip           a split zip archive (Info-ZIP)

// Whether the name alone says it is such a volume: movie.part2.rar, movie.r00, game.z01. A lone
// movie.rar or game.zip says nothing.
bool namesArchiveVolume(std::string_view fileName);

// Why the file at `path` cannot be joined as a split set when it is an archive's volume, naming what it
// is and the command that reads it; nothing for other files. movie.rar and game.zip count as volumes
// only with movie.r00 or game.z01 beside them, which is looked up by name.
std::optional<std::string> archiveVolumeRefusal(const std::string& path);

} // namespace velkor
