// Start-up, restart, the exit question, stopping a join on the way out, and the settings file.
#include "Main/JoinController.h"
#include "Main/WindowLoop.h"
#include "box_answerer.h"
#include "core/desktop/settings.h"
#include "scoped_environment.h"
#include "window_fixture.h"

#include "join_controller_access.h"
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

std::string native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

struct ExitCase {
    const char* name;
    Reply reply;
    bool closes;
};

class ExitQuestion : public WindowTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitQuestion, OnlyNoKeepsTheWindow) {
    TFMain window;
    window.show();
    BoxAnswerer answerer({GetParam().reply});
    EXPECT_EQ(window.close(), GetParam().closes);
    EXPECT_EQ(window.isVisible(), !GetParam().closes);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "Do you want to exit VELKOR ?");
    EXPECT_EQ(answerer.seen[0].title, "Confirm");
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Question);
    closeWithoutQuestion(window);
    EXPECT_TRUE(noWindowLeftOpen());
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitQuestion,
                         ::testing::Values(ExitCase{"Yes", Reply::Yes, true},
                                           ExitCase{"No", Reply::No, false},
                                           ExitCase{"CloseBox", Reply::CloseBox, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, EscapeDoesNotCloseTheWindow) {
    TFMain window;
    window.show();
    BoxAnswerer answerer({Reply::No});
    QTest::keyClick(&window, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(answerer.seen.empty());
    closeWithoutQuestion(window);
}

TEST_F(WindowTest, StartLeadsToTheMainMenu) {
    TFMain window;
    window.show();
    QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(window.PageControl1->currentWidget(), window.TSMainMenu);
    EXPECT_EQ(window.Label14->text(), "Main Menu");
    closeWithoutQuestion(window);
}

TEST_F(WindowTest, Freeandgo2ClosesWithoutTheQuestionAndAsksForANewWindow) {
    TFMain window;
    window.show();
    BoxAnswerer answerer({Reply::No});
    window.Freeandgo2(window.Label24);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.Tag, 2);
    QApplication::processEvents();
    EXPECT_TRUE(answerer.seen.empty());
}

TEST_F(WindowTest, Tag2GivesAFreshWindowOnTheWelcomePageThatKnowsTheFoldersChosen) {
    int shown = 0;
    // Tracks destruction too: the next window may be made at the same address.
    QPointer<TFMain> current;
    QString secondTitle, secondOpenFolder;
    int secondPage = -1;
    std::size_t secondInputs = 99;
    setFileDialogAnswerer([](const FileDialog&) { return QStringList{"/data/img/disc.gi"}; });
    BoxAnswerer answerer({Reply::Yes});
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* window = qobject_cast<TFMain*>(QApplication::activeModalWidget());
        if (window == nullptr || window == current)
            return;
        current = window;
        if (++shown == 1) {
            window->BitBtn1Click(window->BitBtn1);
            window->OpenDialog1.execute(window);
            window->InputFiles.push_back("/data/img/disc (11).gi");
            window->Freeandgo2(window->Label24);
        } else {
            secondPage = window->PageControl1->currentIndex();
            secondTitle = window->Label14->text();
            secondInputs = window->InputFiles.size();
            secondOpenFolder = window->OpenDialog1.initialDir;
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
    ASSERT_FALSE(writeSettings(native(ini), {"/old/open/", "/old/save/"}));
    {
        TFMain window;
        EXPECT_EQ(window.OpenDialog1.initialDir, "/old/open/");
        EXPECT_EQ(window.SaveDialog1.initialDir, "/old/save/");
        setFileDialogAnswerer([](const FileDialog&) { return QStringList{"/new/place/disc.gi"}; });
        ASSERT_TRUE(window.OpenDialog1.execute(&window));
    }
    const DialogFolders written = readSettings(native(ini));
    EXPECT_EQ(written.openDialogPath, "/new/place/");
    // No file was chosen in the save dialog during the window's life: its folder is forgotten.
    EXPECT_EQ(written.saveDialogPath, "");
}

TEST_F(WindowTest, ACancelledDialogKeepsItsLastChoice) {
    TFMain window;
    setFileDialogAnswerer([](const FileDialog&) { return QStringList{"/a/b/out.iso"}; });
    ASSERT_TRUE(window.SaveDialog1.execute(&window));
    setFileDialogAnswerer([](const FileDialog&) { return std::nullopt; });
    EXPECT_FALSE(window.SaveDialog1.execute(&window));
    EXPECT_EQ(window.SaveDialog1.folderOfFileName(), "/a/b/");
}

TEST_F(WindowTest, ASettingsFileThatCannotBeWrittenIsReportedAndTheWindowGoesAway) {
    const QString missing = folder() + "/no-such-folder";
    TFMain::setProgramFolder(missing);
    // With no program folder to write in, the file goes to the configuration folder, which a file blocks.
    ASSERT_TRUE(writeAll(folder() + "/blocked", "a file"));
    const ScopedEnvironment config("XDG_CONFIG_HOME", QFile::encodeName(folder() + "/blocked/config"));
    BoxAnswerer answerer({Reply::Ok});
    { TFMain window; }
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Velkor 2.0");
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.seen[0].text,
              "Unable to write to " + folder() + "/blocked/config/velkor/VelkorStaticINI.ini.");
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_TRUE(noWindowLeftOpen());
}

// A join held at its first block and paused, so that it is surely still running when the window closes.
class ClosingDuringAJoin : public WindowTest {
protected:
    void startPausedJoin(TFMain& window) {
        input = folder() + "/big (11).gi";
        output = folder() + "/big.iso";
        const int fd = ::open(native(input).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
        ASSERT_EQ(::close(fd), 0);
        // An older ISO of the same name, which the join may replace only once it is complete.
        ASSERT_TRUE(writeAll(output, "the old ISO"));
        window.Edit2->setText(output);
        window.ThreadHandle = std::make_unique<JoinController>();
        velkor::testing::JoinControllerAccess::holdAt(*window.ThreadHandle, JoinWorker::BlockSize);
        JoinJob job;
        job.inputs = {native(input)};
        job.outputPath = native(output);
        job.existing = ExistingOutput::Replace;
        ASSERT_TRUE(window.ThreadHandle->start(std::move(job)));
        window.ThreadHandle->pause();
        ASSERT_TRUE(window.IsWorkerRunning());
    }
    QString input, output;
};

TEST_F(ClosingDuringAJoin, NoKeepsTheJoinAndYesStopsItThenAsksAboutTheIncompleteOutput) {
    TFMain window;
    window.show();
    startPausedJoin(window);
    {
        BoxAnswerer answerer({Reply::No});
        EXPECT_FALSE(window.close());
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text, "Do you want to stop concatening and exit ?");
        EXPECT_EQ(answerer.seen[0].title, "Warning");
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.IsWorkerRunning());
    }
    BoxAnswerer answerer({Reply::Yes, Reply::Yes});
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.IsWorkerRunning());
    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[1].text, "Do you want to delete the incomplete ISO ?");
    EXPECT_EQ(answerer.seen[1].title, "Confirm");
    EXPECT_FALSE(QFile::exists(incompleteFileOf(output)));
    EXPECT_EQ(readAll(output), "the old ISO");
    EXPECT_TRUE(QFile::exists(input));
    EXPECT_TRUE(noWindowLeftOpen());
}

TEST_F(ClosingDuringAJoin, AnyAnswerButYesKeepsTheIncompleteOutput) {
    TFMain window;
    window.show();
    startPausedJoin(window);
    BoxAnswerer answerer({Reply::CloseBox, Reply::CloseBox});
    EXPECT_TRUE(window.close()) << "closing the stop question counts as going on";
    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[1].text, "Do you want to delete the incomplete ISO ?");
    EXPECT_TRUE(QFile::exists(incompleteFileOf(output))) << "kept under a name that says it is incomplete";
    EXPECT_EQ(readAll(output), "the old ISO");
    EXPECT_TRUE(noWindowLeftOpen());
}

} // namespace
