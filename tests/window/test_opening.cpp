// The window opened on a file (`velkor FILE.gi`, the desktop's "Open with"), a data part chosen in place of
// the main file, and the program's own command line: --help, --version, and no display.
#include "box_answerer.h"
#include "join_steps.h"
#include "window_access.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStackedWidget>
#include <QUrl>
#include <gmock/gmock.h>

using namespace velkor;
using ::testing::HasSubstr;

namespace {

// Checks how a file reaches the window, and what the program answers when run from a command line.
// The fixture lays down disc.gi with three numbered parts, and choose() brings a file in by
// argument, dialog or drop, so that one set of expectations holds for each way. The later tests
// leave the window alone: runProgram() starts the built executable as a child process, and its
// exit code, stdout and stderr are compared with a table of cases.
class Opening : public ShownWindowTest {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        makeFile("disc.gi", 10);
        // Together a whole image: the set is chosen without a warning.
        ASSERT_FALSE(markWholeInOrder({makeFile("disc (11).gi", 1000), makeFile("disc (12).gi", 500),
                                       makeFile("disc (13).gi", 20)})
                         .isEmpty());
    }
    // Chosen the way the row says: the file argument, "Browse...", or dropped on the page.
    void choose(const std::string& way, const QString& file) {
        // The argument needs no clicks: openMainFile() is called on the window as it first comes
        // up, while the other two ways first walk to the main file page.
        if (way == "Argument") {
            window->openMainFile(file);
            return;
        }
        click(ui::startButton(*window));
        click(ui::automaticLink(*window));
        if (way == "Browse") {
            // Queued before the click, so that the answer is already there when the click asks for
            // a file.
            dialogAnswers.push_back({file});
            click(ui::browseMainFileLink(*window));
            return;
        }
        // As a drag from a file manager arrives: entering, moving, then dropped over the page.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        // The events go to the window itself, so the centre of the page's background has to be
        // given in window coordinates.
        const QPoint at = ui::mainFileBackground(*window)->mapTo(
            window.get(), ui::mainFileBackground(*window)->rect().center());
        // The drag events keep only a pointer to data, which must outlive all three. sendEvent()
        // delivers at once, so locals are enough.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &move);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        // A failed ASSERT leaves only choose(); the calling test goes on to its own expectations.
        ASSERT_TRUE(dropped.isAccepted());
        // Delivers the calls queued on the window now, so that work the drop put off is done
        // before the test looks at the labels.
        QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
    }
};

// WithParamInterface rather than TestWithParam, because Opening already brings in the gtest base
// class and a second one would be ambiguous.
class OpenedOn : public Opening, public ::testing::WithParamInterface<const char*> {};

TEST_P(OpenedOn, TheMainFileShowsItsResultsOnItsPage) {
    choose(GetParam(), path("disc.gi"));
    EXPECT_EQ(page(), ui::mainFilePage(*window));
    EXPECT_EQ(ui::bannerTitle(*window)->text(), "Choice of the GI files");
    EXPECT_EQ(ui::mainFileNameLabel(*window)->text(), "File Name : disc.gi");
    // The three parts made in SetUp(); disc.gi itself is not counted.
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Part Found : 3");
    EXPECT_TRUE(ui::partsTotalLabel(*window)->isVisible());
    EXPECT_TRUE(ui::mainFileContinueLink(*window)->isVisible());
    EXPECT_EQ(window->focusWidget(), ui::mainFileContinueLink(*window));
    EXPECT_FALSE(ui::mainFileHint(*window)->isVisible());
    // The dialog's fileName follows the chosen file in every way, even when no dialog was opened.
    EXPECT_EQ(velkor::testing::MainWindowAccess::openDialog(*window).fileName, path("disc.gi"));
}

TEST_P(OpenedOn, ADataPartKeepsItsResultTextsAndNamesTheMainFileWhichAClickChooses) {
    choose(GetParam(), path("disc (13).gi"));
    EXPECT_EQ(ui::mainFileNameLabel(*window)->text(), "File Name : disc (13).gi");
    // Compared exactly: "found" is in lower case here, but "Found" once a main file is chosen.
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Part found : 0");
    EXPECT_EQ(ui::validityLabel(*window)->text(), "Valid File : NO");
    EXPECT_FALSE(ui::partsTotalLabel(*window)->isVisible());
    EXPECT_FALSE(ui::mainFileContinueLink(*window)->isVisible());
    ASSERT_TRUE(ui::mainFileHint(*window)->isVisible());
    EXPECT_THAT(ui::mainFileHint(*window)->text().toStdString(), HasSubstr("data part"));
    EXPECT_THAT(ui::mainFileHint(*window)->text().toStdString(), HasSubstr("disc.gi"));
    // The text only has to mention the name; hint holds the full path, the one found in the path
    // field after the click below.
    EXPECT_EQ(ui::mainFileHint(*window)->hint, path("disc.gi"));
    EXPECT_EQ(window->focusWidget(), ui::mainFileHint(*window));
    // It stays on the page, clear of its frame.
    EXPECT_LE(ui::mainFileHint(*window)->geometry().right(),
              ui::mainFileBackground(*window)->geometry().right());

    click(ui::mainFileHint(*window));
    EXPECT_EQ(ui::mainFilePath(*window)->text(), path("disc.gi"));
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Part Found : 3");
    EXPECT_FALSE(ui::mainFileHint(*window)->isVisible());
    EXPECT_TRUE(ui::mainFileContinueLink(*window)->isVisible());
}

// The names serve twice: as test name suffixes, so letters and digits only, and as the values
// choose() compares. It treats anything but "Argument" and "Browse" as a drop.
INSTANTIATE_TEST_SUITE_P(Ways, OpenedOn, ::testing::Values("Argument", "Browse", "Drop"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(Opening, ALongMainFileNameIsShortenedToStayOnThePage) {
    const QString longName = QString(120, 'n');
    // Only the part is created, so the hint must appear although the main file it names is not on
    // disk. The label has to fit the page, while hint keeps the whole 123-character name.
    makeFile(longName + " (15).gi", 1);
    window->openMainFile(path(longName + " (15).gi"));
    ASSERT_TRUE(ui::mainFileHint(*window)->isVisible());
    EXPECT_EQ(ui::mainFileHint(*window)->hint, path(longName + ".gi"));
    EXPECT_LE(ui::mainFileHint(*window)->geometry().right(),
              ui::mainFileBackground(*window)->geometry().right());
}

// ---- The program itself ----

struct ProgramRun {
    // These defaults stand for a run that did not finish: no case expects -1 or CrashExit, so
    // returning them unchanged fails the test.
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

ProgramRun runProgram(const QStringList& args, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELKOR_PROGRAM_PATH), args);
    ProgramRun run;
    // Also false when the program could not be started. After kill() the second wait lets the
    // child end before the QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

struct ProgramCase {
    const char* name;
    QStringList args;
    bool withoutDisplay;
    int exitCode;
    const char* outHas; // empty: nothing on stdout
    const char* errHas; // empty: nothing on stderr
};

// Lets gtest print a failing case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const ProgramCase& c) {
    return out << c.name;
}

class Program : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Program, AnswersOnTheCommandLineWithoutAbortOrCoreDump) {
    const ProgramCase& c = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (c.withoutDisplay) {
        // The first two lead to an X11 or Wayland display. The third picks Qt's platform plugin,
        // and a value such as "offscreen" inherited from the test run would let the program start
        // without a display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
    }
    const ProgramRun run = runProgram(c.args, environment);
    // Checked apart from the exit code, which means nothing after a crash.
    EXPECT_EQ(run.status, QProcess::NormalExit) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    if (*c.outHas == '\0')
        EXPECT_EQ(run.out, "");
    else
        EXPECT_THAT(run.out.toStdString(), HasSubstr(c.outHas));
    if (*c.errHas == '\0') {
        EXPECT_EQ(run.err, "");
    } else {
        // Newlines are counted below: exit code 1 goes with a single line, exit code 2 with two.
        EXPECT_THAT(run.err.toStdString(), HasSubstr(c.errHas));
        // One line, the program's own; Qt's advice about plugins stays out.
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), c.exitCode == 2 ? 2 : 1) << run.err.toStdString();
    }
    // Empty output splits into one empty string, which passes.
    for (const QString& line : run.out.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 80) << line.toStdString();
}

// Every case runs without a display. Help and version still end with 0, and wrong arguments give 2
// rather than the 1 of a missing display, so the arguments have to be judged before a display is
// needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Program,
    ::testing::Values(ProgramCase{"Help", {"--help"}, true, 0, "Usage: velkor [FILE.gi | MEMBER]", ""},
                      ProgramCase{"Version", {"--version"}, true, 0, "GNU GPL version 3 or later", ""},
                      ProgramCase{"NoDisplay", {}, true, 1, "", "velkor: no display"},
                      ProgramCase{"NoDisplayWithAFile", {"disc.gi"}, true, 1, "", "velkor: no display"},
                      ProgramCase{
                          "UnknownOption", {"--frobnicate"}, true, 2, "", "unknown option --frobnicate"},
                      ProgramCase{"TwoFiles", {"a.gi", "b.gi"}, true, 2, "", "one FILE.gi"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
