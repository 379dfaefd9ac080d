// Paths taken apart by their text: the name, the folder as a prefix, and the folder as the system opens it.
#include "core/base/path_names.h"

#include <gtest/gtest.h>
#include <string>

using namespace velkor;

namespace {

// One path and the parts expected of it; name labels the row and becomes the end of the test's
// name.
struct PathCase final {
    const char* name;
    std::string path;
    std::string fileName;
    std::string folder;
    std::string openable;
};

class PathNames : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathNames, TakeThePathApartAtItsLastSlash) {
    const PathCase& c = GetParam();
    EXPECT_EQ(fileNameOf(c.path), c.fileName);
    EXPECT_EQ(folderOf(c.path), c.folder);
    // The two parts joined give the path back, so the slash stays with the folder and nothing is
    // lost: "img/" and "disc (11).gi" make "img/disc (11).gi".
    EXPECT_EQ(folderOf(c.path) + fileNameOf(c.path), c.path);
    // The openable folder differs from the prefix only where the path has no slash: "disc.gi" has
    // no folder part, and "." is what opens the current folder.
    EXPECT_EQ(openableFolder(folderOf(c.path)), c.openable);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathNames,
    ::testing::Values(PathCase{"BareName", "disc.gi", "disc.gi", "", "."},
                      PathCase{"Relative", "img/disc (11).gi", "disc (11).gi", "img/", "img/"},
                      PathCase{"Absolute", "/data/img/disc.gi", "disc.gi", "/data/img/", "/data/img/"},
                      PathCase{"InTheRoot", "/disc.iso", "disc.iso", "/", "/"},
                      PathCase{"AFolderItself", "img/", "", "img/", "img/"},
                      PathCase{"Empty", "", "", "", "."},
                      PathCase{"DotsAndBlanks", "./a b/.x", ".x", "./a b/", "./a b/"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
