/*
 * Checks where the settings file is placed: beside the program, or in a per-user config folder
 * when the program's folder is installed, missing or not writable. The table builds a real folder
 * with real permissions for each row, hands locateSettings the places to consider and compares the
 * path and the besideProgram flag. Rows that depend on missing write permission make the call
 * under another identity, since root may write regardless of mode bits. The remaining tests cover
 * makeSettingsFolder, which has to succeed before writeSettings can create a file in a new config
 * folder.
 */
#include "core/desktop/settings.h"
#include "core/desktop/settings_location.h"

#include "as_nobody.h"
#include "temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velkor;
using velkor::testing::TempDir;
using velkor::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// State of the program's folder. The two installed kinds name that same folder as the install
// folder, once directly and once through a symbolic link.
enum class Folder { Writable, ReadOnly, Installed, InstalledThroughALink, Missing };
// The ini file already lying in the program's folder, if there is one; a writable one wins even in
// a read-only or installed folder.
enum class Beside { None, WritableIni, ReadOnlyIni };
// Kind of config folder offered. A relative one counts as unset, so both Unset and Relative lead
// to .config under the home folder.
enum class Xdg { Absolute, Unset, Relative };
enum class Expect { Beside, XdgFolder, HomeConfig };

struct LocationCase {
    const char* name;
    Folder folder;
    Beside beside;
    Xdg xdg;
    Expect expect;
};

class SettingsLocationTable : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SettingsLocationTable, ChoosesBesideTheProgramOnlyWhereThatIsRight) {
    const LocationCase& c = GetParam();
    // Declared before the change of identity further down, so it is destroyed after that has ended
    // and the clean-up runs as the original user.
    TempDir dir;
    // Open to everyone, so that nobody can look into it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                    fs::perms::group_read | fs::perms::group_exec);
    const fs::path program = dir / "program";
    const fs::path installed = dir / "installed-bin";
    if (c.folder != Folder::Missing)
        fs::create_directory(program);
    const std::string beside = (program / SettingsFileName).string();
    if (c.beside != Beside::None) {
        writeFile(beside, "[Main]\n");
        // The writable file gets mode 0666 and the read-only one 0404, so the answer for a user
        // who is not the owner comes from the bits for others.
        fs::permissions(beside, c.beside == Beside::WritableIni
                                    ? fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                          ~fs::perms::others_exec
                                    : fs::perms::owner_read | fs::perms::others_read);
    }
    // By default the install folder is a path that does not exist and differs from the program's,
    // so the row is not taken for an installed one.
    std::string installBin = (dir / "usr-bin").string();
    // The trailing slash makes the two spellings of one folder differ as text, so a plain string
    // comparison would miss the match.
    if (c.folder == Folder::Installed)
        installBin = program.string() + "/";
    if (c.folder == Folder::InstalledThroughALink) {
        // The link has another name than the folder it leads to; only resolving it shows that both
        // are the same place.
        fs::create_directory_symlink(program, installed);
        installBin = installed.string();
    }
    // The installed folder is not writable to nobody either: root is the one to check there.
    if (c.folder == Folder::ReadOnly)
        fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    // The home folder ends in a slash, yet the expected path has a single one before .config, so
    // joining must not double it.
    const SettingsPlaces places{program.string(),
                                c.xdg == Xdg::Absolute   ? "/xdg/config"
                                : c.xdg == Xdg::Relative ? "xdg/config"
                                                         : "",
                                "/home/someone/", installBin};
    SettingsLocation location;
    if (c.folder == Folder::ReadOnly || c.beside == Beside::ReadOnlyIni) {
        // Lives only to the end of this block, which therefore has to contain the locateSettings
        // call; location is declared outside so that the result outlasts it.
        const velkor::testing::AsNobody nobody;
        // Without the change of identity the read-only rows would prove nothing, so they are
        // skipped rather than passed or failed.
        if (!nobody.unprivileged())
            GTEST_SKIP() << "cannot take an ordinary user's place to see a read-only folder";
        location = locateSettings(places);
    } else {
        location = locateSettings(places);
    }

    switch (c.expect) {
    case Expect::Beside:
        EXPECT_EQ(location.iniPath, beside);
        EXPECT_TRUE(location.besideProgram);
        break;
    case Expect::XdgFolder:
        EXPECT_EQ(location.iniPath, "/xdg/config/velkor/VelkorStaticINI.ini");
        EXPECT_FALSE(location.besideProgram);
        break;
    case Expect::HomeConfig:
        EXPECT_EQ(location.iniPath, "/home/someone/.config/velkor/VelkorStaticINI.ini");
        EXPECT_FALSE(location.besideProgram);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SettingsLocationTable,
    ::testing::Values(
        LocationCase{"WritableFolder", Folder::Writable, Beside::None, Xdg::Absolute, Expect::Beside},
        LocationCase{"WritableFolderWithAnIni", Folder::Writable, Beside::WritableIni, Xdg::Absolute,
                     Expect::Beside},
        LocationCase{"ReadOnlyFolder", Folder::ReadOnly, Beside::None, Xdg::Absolute, Expect::XdgFolder},
        LocationCase{"ReadOnlyFolderWithAWritableIni", Folder::ReadOnly, Beside::WritableIni, Xdg::Absolute,
                     Expect::Beside},
        LocationCase{"ReadOnlyFolderWithAReadOnlyIni", Folder::ReadOnly, Beside::ReadOnlyIni, Xdg::Absolute,
                     Expect::XdgFolder},
        LocationCase{"InstalledFolder", Folder::Installed, Beside::None, Xdg::Absolute, Expect::XdgFolder},
        LocationCase{"InstalledFolderNamedThroughALink", Folder::InstalledThroughALink, Beside::None,
                     Xdg::Absolute, Expect::XdgFolder},
        LocationCase{"InstalledFolderWithAWritableIni", Folder::Installed, Beside::WritableIni, Xdg::Absolute,
                     Expect::Beside},
        LocationCase{"MissingFolder", Folder::Missing, Beside::None, Xdg::Absolute, Expect::XdgFolder},
        LocationCase{"XdgUnset", Folder::Installed, Beside::None, Xdg::Unset, Expect::HomeConfig},
        LocationCase{"XdgRelative", Folder::Installed, Beside::None, Xdg::Relative, Expect::HomeConfig}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsLocation, WithNeitherConfigFolderNorHomeTheFileStaysBeside) {
    TempDir dir;
    // The program's folder is also given as the install folder, which would normally send the file
    // elsewhere; with no config folder and no home, beside the program is the only place left.
    const SettingsLocation location = locateSettings({dir.path().string(), "", "", dir.path().string()});
    EXPECT_EQ(location.iniPath, dir.file(SettingsFileName));
    EXPECT_TRUE(location.besideProgram);
}

TEST(SettingsLocation, MakingTheFolderMakesItAndItsParentsPrivateAndLeavesExistingOnesAlone) {
    TempDir dir;
    // Sets 0755 explicitly, so the later check for an unchanged mode has a known value to compare
    // with.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const fs::path ini = dir / "config" / "velkor" / SettingsFileName;
    // Takes the path of the ini file, not of its folder: for config/velkor and the file name, the
    // two folders are made and the file is not.
    ASSERT_TRUE(makeSettingsFolder(ini.string()));
    for (const fs::path& made : {dir / "config", dir / "config" / "velkor"}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        // The mask drops the file type bits from st_mode and keeps the permission, set-id and
        // sticky bits, so a folder that is exactly private gives 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(makeSettingsFolder(ini.string())) << "a second time finds it made";
    EXPECT_EQ(writeSettings(ini.string(), {"/a/", "/b/"}), std::nullopt);
}

TEST(SettingsLocation, AFileInTheWayMeansNoFolderAndWritingReportsThePath) {
    TempDir dir;
    // A regular file takes the name of the first folder needed, so nothing can be made beneath it.
    writeFile(dir / "config", "not a folder");
    const std::string ini = (dir / "config" / "velkor" / SettingsFileName).string();
    EXPECT_FALSE(makeSettingsFolder(ini));
    EXPECT_EQ(writeSettings(ini, {"/a/", "/b/"}), "Unable to write to " + ini);
}

} // namespace
