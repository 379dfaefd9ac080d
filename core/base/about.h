#pragma once

#include <string>

namespace velkor {

// The one homepage: the window's web link, both programs' --version, the package and its metainfo.
inline constexpr const char* Homepage = "https://velkor.example.org/";

// What --version prints, as GNU programs do: the program and version, the copyright, the licence, the
// homepage; one line each.
std::string versionText(const std::string& program);

} // namespace velkor
