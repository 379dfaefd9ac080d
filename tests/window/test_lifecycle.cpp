// Start-up, restart, the exit question, stopping a join on the way out, and the settings file.
#include "Main/JoinController.h"
#include "Main/WindowLoop.h"
#include "box_answerer.h"
#include "core/desktop/settings.h"
#include "scoped_environment.h"
#include "window_fixture.h"

#include "join_controller_access.h"
#include "window_access.h"
#include "window_parts.h"
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace velkor;

namespace {

// POSIX calls, the settings functions and JoinJob take byte strings here, so QFile::encodeName
// puts the QString into the file system's own encoding; a folder with accented letters still names
// the same file.
std::string native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// One answer to the exit question. `name` becomes the suffix of the generated test name, and
// `closes` is both the result expected from close() and the opposite of the visibility expected
// afterwards.
struct ExitCase {
    const char* name;
    Reply reply;
    bool closes;
};

class ExitQuestion : public WindowTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitQuestion, OnlyNoKeepsTheWindow) {
    MainWindow window;
    window.show();
    // The reply has to be ready before close() is called, because the question comes up while
    // close() is still running.
    BoxAnswerer answerer({GetParam().reply});
    EXPECT_EQ(window.close(), GetParam().closes);
    EXPECT_EQ(window.isVisible(), !GetParam().closes);
    // An ASSERT rather than an EXPECT: the checks below index seen[0], which must exist.
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "Do you want to exit VELKOR ?");
    EXPECT_EQ(answerer.seen[0].title, "Confirm");
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Question);
    // After No the window is still up, so it has to be closed here before noWindowLeftOpen() can
    // hold.
    closeWithoutQuestion(window);
    EXPECT_TRUE(noWindowLeftOpen());
}

// Closing the question box counts as going on with the exit, just as Yes does; No alone keeps the
// window. GoogleTest builds the test names from the lambda, so each name must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(Answers, ExitQuestion,
                         ::testing::Values(ExitCase{"Yes", Reply::Yes, true},
                                           ExitCase{"No", Reply::No, false},
                                           ExitCase{"CloseBox", Reply::CloseBox, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, EscapeDoesNotCloseTheWindow) {
    MainWindow window;
    window.show();
    // Visibility alone would not tell an ignored key from a close that was asked about and refused
    // with No. The empty `seen` shows that no question came up at all.
    BoxAnswerer answerer({Reply::No});
    QTest::keyClick(&window, Qt::Key_Escape);
    // Runs whatever the key press may have queued, so that a delayed close would show before the
    // checks.
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(answerer.seen.empty());
    closeWithoutQuestion(window);
}

TEST_F(WindowTest, StartLeadsToTheMainMenu) {
    MainWindow window;
    window.show();
    QTest::mouseClick(ui::startButton(window), Qt::LeftButton);
    EXPECT_EQ(ui::pages(window)->currentWidget(), ui::mainMenuPage(window));
    EXPECT_EQ(ui::bannerTitle(window)->text(), "Main Menu");
    closeWithoutQuestion(window);
}

TEST_F(WindowTest, Freeandgo2ClosesWithoutTheQuestionAndAsksForANewWindow) {
    MainWindow window;
    window.show();
    // No would keep the window open if the question were asked, so a hidden window and an empty
    // `seen` together show that this way out skips the question.
    BoxAnswerer answerer({Reply::No});
    velkor::testing::MainWindowAccess::leaveForFreshWindow(window, ui::joinBackLink(window));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.wantsFreshWindow());
    QApplication::processEvents();
    EXPECT_TRUE(answerer.seen.empty());
}

// runWindowLoop() does not return until the windows are done with, so a timer has to work them
// from inside the loop. The first window picks a file, fills its list and leaves for a fresh one;
// the second is only read and then closed.
TEST_F(WindowTest, Tag2GivesAFreshWindowOnTheWelcomePageThatKnowsTheFoldersChosen) {
    int shown = 0;
    // Tracks destruction too: the next window may be made at the same address.
    QPointer<MainWindow> current;
    QString secondTitle, secondOpenFolder;
    // Neither -1 nor 99 is an expected result, so the checks at the end cannot pass on values that
    // the driver never filled in.
    int secondPage = -1;
    std::size_t secondInputs = 99;
    setFileDialogAnswerer([](const FileDialog&) { return QStringList{"/data/img/disc.gi"}; });
    // The single Yes is meant for the second window's close().
    BoxAnswerer answerer({Reply::Yes});
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* window = qobject_cast<MainWindow*>(QApplication::activeModalWidget());
        // The cast gives null while no window is up or while another modal widget, such as a
        // message box, is in front. A window that has already been handled is skipped on later
        // ticks.
        if (window == nullptr || window == current)
            return;
        current = window;
        if (++shown == 1) {
            velkor::testing::MainWindowAccess::showMainMenu(*window, ui::startButton(*window));
            // Choosing "/data/img/disc.gi" is what the second window's initialDir is checked
            // against: the file name is cut off and "/data/img/" remains, with its final slash.
            velkor::testing::MainWindowAccess::openDialog(*window).execute(window);
            // Gives the first window a list that isn't empty, so that the count of 0 read later
            // shows that inputs are not carried over as the folder is.
            velkor::testing::MainWindowAccess::inputs(*window).append("/data/img/disc (11).gi");
            velkor::testing::MainWindowAccess::leaveForFreshWindow(*window, ui::joinBackLink(*window));
        } else {
            // The values are copied into locals because the window must not be touched once the
            // loop has returned.
            secondPage = ui::pages(*window)->currentIndex();
            secondTitle = ui::bannerTitle(*window)->text();
            secondInputs = window->inputs().files().size();
            secondOpenFolder = velkor::testing::MainWindowAccess::openDialog(*window).initialDir;
            window->close();
        }
    });
    driver.start(5);
    EXPECT_EQ(runWindowLoop(), 0);
    driver.stop();
    ASSERT_EQ(shown, 2);
    EXPECT_EQ(secondPage, 0);
    EXPECT_EQ(secondTitle, "Version 2.0");
    EXPECT_EQ(secondInputs, 0u);
    EXPECT_EQ(secondOpenFolder, "/data/img/");
    ASSERT_EQ(answerer.seen.size(), 1u) << "only the second window asks before exiting";
    EXPECT_EQ(answerer.seen[0].text, "Do you want to exit VELKOR ?");
    EXPECT_TRUE(noWindowLeftOpen());
}

TEST_F(WindowTest, CreatingReadsTheFoldersAndDestroyingWritesTheChosenOnesBeside) {
    const QString ini = folder() + "/VelkorStaticINI.ini";
    // writeSettings gives a false value on success, hence ASSERT_FALSE. The file must be in place
    // before the window is created, which is when it is read.
    ASSERT_FALSE(writeSettings(native(ini), {"/old/open/", "/old/save/"}));
    {
        // The inner block ends the window's life before the file is read back, since it is the
        // destructor that writes the settings.
        MainWindow window;
        EXPECT_EQ(velkor::testing::MainWindowAccess::openDialog(window).initialDir, "/old/open/");
        EXPECT_EQ(velkor::testing::MainWindowAccess::saveDialog(window).initialDir, "/old/save/");
        setFileDialogAnswerer([](const FileDialog&) { return QStringList{"/new/place/disc.gi"}; });
        ASSERT_TRUE(velkor::testing::MainWindowAccess::openDialog(window).execute(&window));
    }
    const DialogFolders written = readSettings(native(ini));
    EXPECT_EQ(written.openDialogPath, "/new/place/");
    // No file was chosen in the save dialog during the window's life: its folder is forgotten.
    EXPECT_EQ(written.saveDialogPath, "");
}

TEST_F(WindowTest, ACancelledDialogKeepsItsLastChoice) {
    MainWindow window;
    setFileDialogAnswerer([](const FileDialog&) { return QStringList{"/a/b/out.iso"}; });
    ASSERT_TRUE(velkor::testing::MainWindowAccess::saveDialog(window).execute(&window));
    // std::nullopt stands for a cancelled dialog, while a list stands for the files chosen.
    // execute() then returns false, and the "/a/b/" taken from "/a/b/out.iso" has to survive.
    setFileDialogAnswerer([](const FileDialog&) { return std::nullopt; });
    EXPECT_FALSE(velkor::testing::MainWindowAccess::saveDialog(window).execute(&window));
    EXPECT_EQ(velkor::testing::MainWindowAccess::saveDialog(window).folderOfFileName(), "/a/b/");
}

TEST_F(WindowTest, ASettingsFileThatCannotBeWrittenIsReportedAndTheWindowGoesAway) {
    const QString missing = folder() + "/no-such-folder";
    MainWindow::setProgramFolder(missing);
    // With no program folder to write in, the file goes to the configuration folder, which a file blocks.
    ASSERT_TRUE(writeAll(folder() + "/blocked", "a file"));
    // "blocked" is a plain file, so no folder can be created beneath it and the write is bound to
    // fail.
    const ScopedEnvironment config("XDG_CONFIG_HOME", QFile::encodeName(folder() + "/blocked/config"));
    // Made before the window, as the report is raised while the window is being destroyed at the
    // end of the next block.
    BoxAnswerer answerer({Reply::Ok});
    { MainWindow window; }
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Velkor 2.0");
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.seen[0].text,
              "Unable to write to " + folder() + "/blocked/config/velkor/VelkorStaticINI.ini.");
    // The failed save must not have created the missing program folder on its way.
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_TRUE(noWindowLeftOpen());
}

// A join held at its first block and paused, so that it is surely still running when the window closes.
class ClosingDuringAJoin : public WindowTest {
protected:
    // Returns void because ASSERT macros need it. A failed ASSERT leaves this helper but not the
    // test that called it.
    void startPausedJoin(MainWindow& window) {
        input = folder() + "/big (11).gi";
        output = folder() + "/big.iso";
        const int fd = ::open(native(input).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Stretches the empty file to 1 << 20 = 1,048,576 zero bytes without writing any data.
        ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
        ASSERT_EQ(::close(fd), 0);
        // An older ISO of the same name, which the join may replace only once it is complete.
        ASSERT_TRUE(writeAll(output, "the old ISO"));
        ui::outputPath(window)->setText(output);
        velkor::testing::MainWindowAccess::join(window) = std::make_unique<JoinController>();
        // The hold must be set before start(); set later, the worker might already have run past
        // the first block.
        velkor::testing::JoinControllerAccess::holdAt(*velkor::testing::MainWindowAccess::join(window),
                                                      JoinWorker::BlockSize);
        JoinJob job;
        job.inputs = {native(input)};
        job.outputPath = native(output);
        job.existing = ExistingOutput::Replace;
        ASSERT_TRUE(velkor::testing::MainWindowAccess::join(window)->start(std::move(job)));
        velkor::testing::MainWindowAccess::join(window)->pause();
        ASSERT_TRUE(window.isJoinRunning());
    }
    // Set by startPausedJoin() and used after the window has closed, to check what is left on
    // disk.
    QString input, output;
};

TEST_F(ClosingDuringAJoin, NoKeepsTheJoinAndYesStopsItThenAsksAboutTheIncompleteOutput) {
    MainWindow window;
    window.show();
    startPausedJoin(window);
    {
        // This answerer lives only in the block, so the second close() below meets a new one with
        // its own replies and its own empty `seen`.
        BoxAnswerer answerer({Reply::No});
        EXPECT_FALSE(window.close());
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text, "Do you want to stop concatening and exit ?");
        EXPECT_EQ(answerer.seen[0].title, "Warning");
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.isJoinRunning());
    }
    // The first Yes stops the join and the second deletes the incomplete output.
    BoxAnswerer answerer({Reply::Yes, Reply::Yes});
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isJoinRunning());
    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[1].text, "Do you want to delete the incomplete ISO ?");
    EXPECT_EQ(answerer.seen[1].title, "Confirm");
    EXPECT_FALSE(QFile::exists(incompleteFileOf(output)));
    // Stopping and deleting touch only the incomplete file; the older ISO stays under the final
    // name because the join never completed.
    EXPECT_EQ(readAll(output), "the old ISO");
    EXPECT_TRUE(QFile::exists(input));
    EXPECT_TRUE(noWindowLeftOpen());
}

TEST_F(ClosingDuringAJoin, AnyAnswerButYesKeepsTheIncompleteOutput) {
    MainWindow window;
    window.show();
    startPausedJoin(window);
    // The same reply works in opposite ways: on the stop question it lets the exit go on, on the
    // delete question it spares the file. In both cases the box has to be dismissed for close() to
    // finish.
    BoxAnswerer answerer({Reply::CloseBox, Reply::CloseBox});
    EXPECT_TRUE(window.close()) << "closing the stop question counts as going on";
    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[1].text, "Do you want to delete the incomplete ISO ?");
    EXPECT_TRUE(QFile::exists(incompleteFileOf(output))) << "kept under a name that says it is incomplete";
    EXPECT_EQ(readAll(output), "the old ISO");
    EXPECT_TRUE(noWindowLeftOpen());
}

} // namespace
