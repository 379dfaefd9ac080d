// Velkor as an installed program: the settings file lives in the user's configuration folder, not in a
// program folder it cannot or must not write.
#include "as_nobody.h"
#include "box_answerer.h"
#include "core/desktop/settings.h"
#include "scoped_environment.h"
#include "window_access.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using namespace velkor;

namespace {

// Runs the main window with a program folder that is either read-only or the install directory,
// and checks that its settings go to the user's configuration folder. The fixture builds a scratch
// home, and the test points the program folder and the environment at their places before any
// window exists. One window then stores the folder of a chosen file, and a second must read it
// back.
std::string native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Mode 0555: entries can be listed and opened, but none can be created.
constexpr QFileDevice::Permissions ReadOnlyFolder = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                    QFileDevice::ReadOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions OpenToAll =
    ReadOnlyFolder | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;

enum class ProgramFolder { ReadOnly, InstalledBin };

struct InstalledCase {
    const char* name;
    ProgramFolder programFolder;
    // Else only HOME is set.
    bool xdgSet;
};

class SettingsOfAnInstalledProgram : public WindowTest, public ::testing::WithParamInterface<InstalledCase> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(m_scratch.isValid());
        // Reachable and writable for nobody too, who runs the window over a read-only folder.
        ASSERT_TRUE(QFile::setPermissions(m_scratch.path(), OpenToAll));
        ASSERT_TRUE(QDir().mkdir(home()));
        ASSERT_TRUE(QFile::setPermissions(home(), OpenToAll));
    }
    QString home() const { return m_scratch.filePath("home"); }
    QString scratch(const QString& name) const { return m_scratch.filePath(name); }
    // The fixture makes only the home folder, so the window has to create this one. The two cases
    // differ in "config" and ".config", so a file in the wrong place is not found.
    QString configFolder() const {
        return GetParam().xdgSet ? scratch("home/config/velkor") : home() + "/.config/velkor";
    }

private:
    QTemporaryDir m_scratch;
};

TEST_P(SettingsOfAnInstalledProgram, LiveInTheUsersConfigurationFolderWithoutAnyBox) {
    QString program = QStringLiteral(VELKOR_INSTALL_BINDIR);
    if (GetParam().programFolder == ProgramFolder::ReadOnly) {
        program = scratch("program");
        ASSERT_TRUE(QDir().mkdir(program));
        ASSERT_TRUE(QFile::setPermissions(program, ReadOnlyFolder));
    } else if (!QFileInfo(program).isDir()) {
        GTEST_SKIP() << program.toStdString() << " does not exist here";
    }
    const QString beside = QDir(program).filePath("VelkorStaticINI.ini");
    // Checked before any window opens, so that a file found here at the end can only be new.
    if (QFile::exists(beside))
        GTEST_SKIP() << beside.toStdString() << " exists already, so it is the one used";
    MainWindow::setProgramFolder(program);
    const ScopedEnvironment xdg("XDG_CONFIG_HOME", QFile::encodeName(scratch("home/config")),
                                GetParam().xdgSet);
    const ScopedEnvironment homeVariable("HOME", QFile::encodeName(home()));
    const QString ini = configFolder() + "/VelkorStaticINI.ini";

    const bool readOnly = GetParam().programFolder == ProgramFolder::ReadOnly;
    // Root passes over permission bits and could write to a 0555 folder, so only the read-only
    // case changes user, once the folders are made.
    velkor::testing::AsNobody nobody(readOnly);
    if (readOnly && !nobody.unprivileged())
        GTEST_SKIP() << "cannot take an ordinary user's place to see a read-only folder";
    // An unexpected box is answered and recorded instead of holding up the test.
    BoxAnswerer answerer({Reply::Ok});
    {
        MainWindow window;
        EXPECT_EQ(MainWindow::settingsPath(), ini);
        setFileDialogAnswerer([](const FileDialog&) { return QStringList{"/new/place/disc.gi"}; });
        ASSERT_TRUE(velkor::testing::MainWindowAccess::openDialog(window).execute(&window));
    }
    // Only the folder of the chosen file is kept: "/new/place/disc.gi" gives "/new/place/".
    EXPECT_EQ(readSettings(native(ini)).openDialogPath, "/new/place/");
    struct stat st {};
    ASSERT_EQ(::stat(native(configFolder()).c_str(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so exactly rwx
    // for the owner passes.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    {
        // Read from the same place.
        MainWindow again;
        EXPECT_EQ(velkor::testing::MainWindowAccess::openDialog(again).initialDir, "/new/place/");
    }
    nobody.restore();

    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(answerer.seen.empty()) << answerer.seen.front().text.toStdString();
    EXPECT_FALSE(QFile::exists(beside));
    EXPECT_TRUE(noWindowLeftOpen());
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Folders, SettingsOfAnInstalledProgram,
    ::testing::Values(InstalledCase{"ReadOnlyFolder", ProgramFolder::ReadOnly, true},
                      InstalledCase{"InstalledFolder", ProgramFolder::InstalledBin, true},
                      InstalledCase{"InstalledFolderWithoutXdg", ProgramFolder::InstalledBin, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
