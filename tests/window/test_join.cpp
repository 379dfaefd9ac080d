// The join page: start, pause, resume, cancel, priority, failure, completion and the way to a new window.
#include "Main/JoinController.h"
#include "box_answerer.h"
#include "temp_dir.h"
#include "whole_disk.h"
#include "window_fixture.h"

#include "core/base/text_format.h"
#include "core/join/thread_priority.h"

#include "join_controller_access.h"
#include "window_access.h"
#include "window_parts.h"
#include <QAccessible>
#include <QCloseEvent>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <array>
#include <cstdlib>
#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace velkor;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

std::string native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QColor colourOf(QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

// The join page as the save page's Continue leaves it, writing to `output`.
void openJoinPage(MainWindow& window, const QString& output) {
    ui::outputPath(window)->setText(output);
    ui::bannerTitle(window)->setText(QStringLiteral("Generation of the ISO"));
    ui::pages(window)->setCurrentWidget(ui::joinPage(window));
}

// The join page over three parts of random bytes that make a whole image.
class JoinPage : public ShownWindowTest {
protected:
    static constexpr int PartCount = 3;
    // Small: a join that must still run when a pause is clicked or a question answered is held at a chosen
    // byte instead, since the test's thread may lose the processor for tens of milliseconds between two
    // clicks on a busy machine.
    static constexpr int PartSize = 256 << 10;
    // Inside the second part, off any block boundary.
    static constexpr qint64 HoldByte = PartSize + 12345;

    void SetUp() override {
        ShownWindowTest::SetUp();
        // Made once: every join test starts from the same bytes, which together read as a whole image.
        static const std::array<QByteArray, PartCount> contents = [] {
            const std::string whole = velkor::testing::wholeDiskBytes(std::size_t(PartCount) * PartSize, 42);
            std::array<QByteArray, PartCount> made;
            for (int i = 0; i < PartCount; ++i)
                made[i] = QByteArray::fromStdString(whole.substr(std::size_t(i) * PartSize, PartSize));
            return made;
        }();
        for (int i = 0; i < PartCount; ++i) {
            const QString part = path(QStringLiteral("disc (1%1).gi").arg(i + 1));
            ASSERT_TRUE(writeAll(part, contents[i]));
            inputs << part;
            expected += contents[i];
        }
        output = path(QStringLiteral("disc.iso"));
        // Listed as the roads list them, so the join checks it still finds these very files.
        for (const QString& part : inputs)
            velkor::testing::MainWindowAccess::inputs(*window).append(native(part));
        openJoinPage(*window, output);
    }

    // The next join waits once it has copied `bytes`, until held again elsewhere or let go (nothing).
    void holdJoinAt(std::optional<qint64> bytes) {
        if (!velkor::testing::MainWindowAccess::join(*window))
            velkor::testing::MainWindowAccess::createJoinController(*window);
        velkor::testing::JoinControllerAccess::holdAt(*velkor::testing::MainWindowAccess::join(*window),
                                                      bytes);
    }

    void startPaused() {
        // A join that ends before the pause lands fails the test here instead of hanging it in its box.
        BoxAnswerer tooLate({Reply::Ok});
        holdJoinAt(HoldByte);
        click(ui::startJoinLink(*window));
        // Once the join has written something, so that its part file is there to be asked about; no event
        // is handled meanwhile, so the page has not heard from the join yet.
        ASSERT_TRUE(velkor::testing::waitUntil([&] {
            return velkor::testing::JoinControllerAccess::isHeld(
                *velkor::testing::MainWindowAccess::join(*window));
        }));
        click(ui::pauseLink(*window));
        ASSERT_TRUE(waitFor([&] {
            return velkor::testing::MainWindowAccess::join(*window)->isPaused() || !tooLate.seen.empty();
        }));
        ASSERT_TRUE(tooLate.seen.empty())
            << "the join ended before the pause: " << tooLate.seen[0].text.toStdString();
        // The pause alone holds the join from here on.
        holdJoinAt(std::nullopt);
        ASSERT_EQ(velkor::testing::MainWindowAccess::join(*window)->bytesCopied(), HoldByte);
        ASSERT_LT(velkor::testing::MainWindowAccess::join(*window)->bytesCopied(), expected.size());
    }

    // Plainly or with warnings: a test that holds back parts joins a short image.
    bool finished() const {
        return ui::joinStateLabel(*window)->text().startsWith(QStringLiteral("State : finished"));
    }

    QStringList inputs;
    QByteArray expected;
    QString output;
};

TEST_F(JoinPage, AFinishedJoinShowsTheEndStateAndLeadsToANewWindow) {
    BoxAnswerer answerer({Reply::Ok});
    click(ui::startJoinLink(*window));
    EXPECT_FALSE(ui::startJoinLink(*window)->isVisible());
    EXPECT_FALSE(ui::joinBackLink(*window)->isVisible());
    EXPECT_TRUE(ui::priorityPanel(*window)->isEnabled());
    ASSERT_TRUE(waitFor([&] { return answerer.allAnswered() && !window->isJoinRunning(); }));

    EXPECT_EQ(readAll(output), expected);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "Operation finished !!");
    EXPECT_EQ(answerer.seen[0].title, "Information");
    EXPECT_TRUE(finished());
    EXPECT_EQ(colourOf(ui::joinStateLabel(*window)), QColor(0x00, 0xD2, 0x00));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Elapsed time : \\d+\\.\\d seconds \\( \\d+\\.\\d minutes \\)$"))
            .match(ui::currentFileLabel(*window)->text())
            .hasMatch())
        << ui::currentFileLabel(*window)->text().toStdString();
    EXPECT_EQ(ui::priorityHeading(*window)->text(),
              "You may test your ISO before burning it, either with a disk emulator \r\nor "
              "a rewritable disk.");
    EXPECT_FALSE(ui::priorityPanel(*window)->isVisible());
    EXPECT_FALSE(ui::startJoinLink(*window)->isVisible());
    EXPECT_FALSE(ui::pauseLink(*window)->isVisible());
    EXPECT_FALSE(ui::cancelLink(*window)->isVisible());
    EXPECT_TRUE(ui::joinBackLink(*window)->isVisible());
    EXPECT_EQ(ui::joinBackLink(*window)->text(), "<-- Back to main menu");
    EXPECT_EQ(ui::progressBar(*window)->value(), ui::progressBar(*window)->maximum());

    // The way back leaves for a new window without the exit question.
    click(ui::joinBackLink(*window));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->wantsFreshWindow());
    EXPECT_EQ(answerer.seen.size(), 1u);
}

TEST_F(JoinPage, PauseHoldsTheJoinAndResumeGivesTheSameBytes) {
    startPaused();
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : paused");
    EXPECT_EQ(colourOf(ui::joinStateLabel(*window)), QColor(0xFF, 0x80, 0x40));
    EXPECT_TRUE(ui::resumeLink(*window)->isVisible());
    EXPECT_FALSE(ui::pauseLink(*window)->isVisible());
    EXPECT_FALSE(ui::priorityPanel(*window)->isEnabled());
    const auto held = velkor::testing::MainWindowAccess::join(*window)->bytesCopied();
    QTest::qWait(50);
    EXPECT_EQ(velkor::testing::MainWindowAccess::join(*window)->bytesCopied(), held);

    BoxAnswerer answerer({Reply::Ok});
    click(ui::resumeLink(*window));
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : Concatening...");
    EXPECT_EQ(colourOf(ui::joinStateLabel(*window)), QColor(0x00, 0x80, 0x80));
    EXPECT_TRUE(ui::pauseLink(*window)->isVisible());
    EXPECT_FALSE(ui::resumeLink(*window)->isVisible());
    EXPECT_TRUE(ui::priorityPanel(*window)->isEnabled());
    ASSERT_TRUE(waitFor([&] { return finished() && !window->isJoinRunning(); }));
    EXPECT_EQ(readAll(output), expected);
}

// A pause clicked while the worker already waits for its completion to be handled holds nothing: the
// finished page must not offer "Resume".
TEST_F(JoinPage, APauseTooLateToHoldLeavesNoResumeBesideFinished) {
    BoxAnswerer answerer({Reply::Ok});
    click(ui::startJoinLink(*window));
    // No events are handled meanwhile, so the worker stays in its completion call until we let it.
    ASSERT_TRUE(velkor::testing::waitUntil([&] {
        return velkor::testing::MainWindowAccess::join(*window)->outcome() == JoinOutcome::Completed;
    }));
    click(ui::pauseLink(*window));
    ASSERT_TRUE(waitFor([&] { return answerer.allAnswered() && !window->isJoinRunning(); }));
    EXPECT_TRUE(finished());
    EXPECT_FALSE(ui::resumeLink(*window)->isVisible());
    EXPECT_EQ(readAll(output), expected);
}

TEST_F(ShownWindowTest, PauseResumeAndCancelDoNothingWithoutAJoin) {
    const QString output = path("disc.iso");
    openJoinPage(*window, output);
    BoxAnswerer answerer({});
    velkor::testing::MainWindowAccess::pauseJoin(*window, ui::pauseLink(*window));
    velkor::testing::MainWindowAccess::resumeJoin(*window, ui::resumeLink(*window));
    velkor::testing::MainWindowAccess::cancelJoin(*window, ui::cancelLink(*window));
    velkor::testing::MainWindowAccess::choosePriority(*window, ui::idlePriority(*window));
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : ready");
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_FALSE(QFile::exists(output));
}

struct CancelCase {
    const char* name;
    Reply deleteReply;
    bool outputKept;
};

class CancelJoin : public JoinPage, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelJoin, NoGoesOnAndYesStopsThenAsksAboutTheOutput) {
    // A browser's download of the same name, still open: never the window's to delete.
    QFile download(makeFile(QStringLiteral("disc.iso.part"), 4321));
    ASSERT_TRUE(download.open(QIODevice::ReadOnly));
    startPaused();
    {
        BoxAnswerer answerer({Reply::No});
        click(ui::cancelLink(*window));
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text, "Do you want to stop concatening ?");
        EXPECT_EQ(answerer.seen[0].title, "Warning");
        EXPECT_TRUE(window->isJoinRunning());
        EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : paused");
    }
    BoxAnswerer answerer({Reply::Yes, GetParam().deleteReply});
    click(ui::cancelLink(*window));
    EXPECT_FALSE(window->isJoinRunning());
    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[1].text, "Do you want to delete the incomplete ISO ?");
    EXPECT_EQ(answerer.seen[1].title, "Confirm");
    EXPECT_FALSE(QFile::exists(output)) << "only a complete join gets the ISO's name";
    EXPECT_EQ(QFile::exists(incompleteFileOf(output)), GetParam().outputKept);
    EXPECT_EQ(download.readAll(), QByteArray(4321, 'x'));
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "Etat : Canceled by user");
    EXPECT_EQ(colourOf(ui::joinStateLabel(*window)), QColor(0xFF, 0x00, 0x00));
    EXPECT_FALSE(ui::currentFileLabel(*window)->isVisible());
    EXPECT_TRUE(ui::startJoinLink(*window)->isVisible());
    EXPECT_TRUE(ui::joinBackLink(*window)->isVisible());
    EXPECT_FALSE(ui::pauseLink(*window)->isVisible());
    EXPECT_FALSE(ui::resumeLink(*window)->isVisible());
    EXPECT_FALSE(ui::cancelLink(*window)->isVisible());
    EXPECT_FALSE(ui::priorityPanel(*window)->isEnabled());
    for (const QString& input : inputs)
        EXPECT_EQ(QFileInfo(input).size(), PartSize);

    // A new start writes the output from the beginning, taking over a part file that was kept.
    BoxAnswerer again({Reply::Ok});
    click(ui::startJoinLink(*window));
    ASSERT_TRUE(waitFor(
        [&] { return ui::joinStateLabel(*window)->text() == "Etat : Concatening..." || finished(); }));
    ASSERT_TRUE(waitFor([&] { return finished() && !window->isJoinRunning(); }));
    EXPECT_EQ(readAll(output), expected);
}

INSTANTIATE_TEST_SUITE_P(DeleteAnswers, CancelJoin,
                         ::testing::Values(CancelCase{"Yes", Reply::Yes, false},
                                           CancelCase{"No", Reply::No, true},
                                           CancelCase{"CloseBox", Reply::CloseBox, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The question about stopping a join that has ended goes away by itself, answered No: Yes would stop
// nothing.
TEST_F(JoinPage, AJoinThatCompletesWhileTheCancelQuestionIsOpenWithdrawsItAndNothingIsStopped) {
    startPaused();
    std::vector<QString> seen;
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        if (box->text() == "Do you want to stop concatening ?") {
            if (seen.empty()) {
                // Let the join run to its end under the open question.
                seen.push_back(box->text());
                velkor::testing::MainWindowAccess::join(*window)->resume();
            } else if (!window->isJoinRunning()) {
                seen.push_back(box->text());
                box->button(QMessageBox::Yes)->click();
            }
        } else if (box->text() == "Operation finished !!") {
            seen.push_back(box->text());
            box->button(QMessageBox::Ok)->click();
        } else {
            seen.push_back(box->text());
            box->close();
        }
    });
    stepper.start(5);
    click(ui::cancelLink(*window));
    stepper.stop();

    EXPECT_EQ(seen, (std::vector<QString>{"Do you want to stop concatening ?", "Operation finished !!"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(finished());
    EXPECT_EQ(readAll(output), expected);
}

TEST_F(JoinPage, AJoinThatCompletesWhileTheExitQuestionIsOpenWithdrawsItAndTheWindowStays) {
    startPaused();
    std::vector<QString> seen;
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || (!seen.empty() && seen.back() == box->text()))
            return;
        seen.push_back(box->text());
        if (box->text() == "Do you want to stop concatening and exit ?")
            velkor::testing::MainWindowAccess::join(*window)
                ->resume(); // the join runs to its end under the open question
        else
            box->buttons().constFirst()->click();
    });
    stepper.start(5);
    window->close();
    stepper.stop();

    EXPECT_EQ(seen,
              (std::vector<QString>{"Do you want to stop concatening and exit ?", "Operation finished !!"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(finished());
    EXPECT_EQ(readAll(output), expected);
}

// The figures of the tip follow the join while the tip is on screen, and the bar is named for screen
// readers.
TEST_F(JoinPage, TheProgressTipOnScreenFollowsTheJoin) {
    EXPECT_EQ(ui::progressBar(*window)->accessibleName(), "Share of the ISO written");
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(ui::progressBar(*window));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(QAccessible::Name), "Share of the ISO written");

    startPaused();
    {
        BoxAnswerer answerer({Reply::Yes, Reply::No});
        click(ui::cancelLink(*window));
        ASSERT_TRUE(answerer.allAnswered());
    }
    ASSERT_EQ(ui::joinStateLabel(*window)->text(), "Etat : Canceled by user");
    QToolTip::showText(ui::progressBar(*window)->mapToGlobal(ui::progressBar(*window)->rect().center()),
                       ui::progressBar(*window)->toolTip(), ui::progressBar(*window));
    ASSERT_TRUE(QToolTip::isVisible());
    const QString whenCancelled = QToolTip::text();

    // A new start counts from zero again, and the tip on screen says so at once. Started by its handler:
    // a click or a key would close the tip first.
    BoxAnswerer answerer({Reply::Ok});
    velkor::testing::MainWindowAccess::startJoin(*window, ui::startJoinLink(*window));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), ui::progressBar(*window)->toolTip());
    EXPECT_NE(QToolTip::text(), whenCancelled);
    EXPECT_THAT(QToolTip::text().toStdString(), StartsWith("0%"));
    ASSERT_TRUE(waitFor([&] { return finished() && answerer.allAnswered(); }));
    QToolTip::hideText();
}

// A close that arrives while the start is handled waits until the join runs, and is then asked about
// as a close during a join: it can neither run in the middle of the start nor pass for a plain exit.
TEST_F(JoinPage, ACloseDuringTheStartStopsTheJoinAndLeavesTheOldIsoWhole) {
    ASSERT_TRUE(writeAll(output, "the old ISO"));
    {
        // The save page's question, answered Yes: the finished join may replace the old ISO.
        ui::pages(*window)->setCurrentWidget(ui::outputPage(*window));
        BoxAnswerer overwrite({Reply::Yes});
        click(ui::outputContinueLink(*window));
        ASSERT_EQ(overwrite.seen.size(), 1u);
        ASSERT_EQ(ui::pages(*window)->currentWidget(), ui::joinPage(*window));
    }
    QCoreApplication::postEvent(window.get(), new QCloseEvent);
    BoxAnswerer answerer({Reply::Yes, Reply::Yes});
    holdJoinAt(HoldByte);
    click(ui::startJoinLink(*window));
    // Held once it has written something, with no event handled meanwhile, so that the question comes
    // during the join however long the test's thread waits for the processor.
    ASSERT_TRUE(velkor::testing::waitUntil([&] {
        return velkor::testing::JoinControllerAccess::isHeld(
            *velkor::testing::MainWindowAccess::join(*window));
    }));
    velkor::testing::MainWindowAccess::join(*window)->pause();
    holdJoinAt(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return answerer.allAnswered() && !window->isVisible(); }));

    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[0].text, "Do you want to stop concatening and exit ?");
    EXPECT_EQ(answerer.seen[1].text, "Do you want to delete the incomplete ISO ?");
    EXPECT_FALSE(window->isJoinRunning());
    EXPECT_EQ(readAll(output), "the old ISO");
    EXPECT_FALSE(QFile::exists(incompleteFileOf(output)));
}

// What the progress bar's tip says about a join that stands still: no speed, no time left.
QString stillProgress(qint64 copied, qint64 total) {
    const std::string group = QLocale::system().groupSeparator().toStdString();
    return QStringLiteral("%1% \u2014 %2 of %3 bytes")
        .arg(copied * 100 / total)
        .arg(QString::fromStdString(groupThousands(copied, group)),
             QString::fromStdString(groupThousands(total, group)));
}

TEST_F(JoinPage, TheProgressTipTellsWhereAPausedJoinIsAndCountsFromZeroOnANewStartAndANewPage) {
    const qint64 total = expected.size();
    EXPECT_EQ(ui::progressBar(*window)->toolTip(), stillProgress(0, total));
    for (int round = 0; round < 2; ++round) {
        startPaused();
        const qint64 held = velkor::testing::MainWindowAccess::join(*window)->bytesCopied();
        ASSERT_TRUE(waitFor([&] {
            return ui::progressBar(*window)->toolTip() == stillProgress(held, total);
        })) << ui::progressBar(*window)->toolTip().toStdString();
        EXPECT_EQ(ui::progressBar(*window)->accessibleDescription(), ui::progressBar(*window)->toolTip());
        EXPECT_EQ(ui::progressBar(*window)->value(), held * ui::progressBar(*window)->maximum() / total);
        {
            BoxAnswerer answerer({Reply::Yes, Reply::Yes});
            click(ui::cancelLink(*window));
        }
        // Where the cancelled join stopped.
        EXPECT_EQ(ui::progressBar(*window)->toolTip(), stillProgress(held, total));
        if (round == 0) {
            // A new start counts from zero at once.
            holdJoinAt(HoldByte);
            click(ui::startJoinLink(*window));
            EXPECT_EQ(ui::progressBar(*window)->value(), 0);
            EXPECT_EQ(ui::progressBar(*window)->toolTip(), stillProgress(0, total));
            click(ui::pauseLink(*window));
            ASSERT_TRUE(
                waitFor([&] { return velkor::testing::MainWindowAccess::join(*window)->isPaused(); }));
            holdJoinAt(std::nullopt);
            BoxAnswerer answerer({Reply::Yes, Reply::Yes});
            click(ui::cancelLink(*window));
            ASSERT_FALSE(window->isJoinRunning());
        }
    }
    // Back to the save page and on again: the join page starts from zero.
    BoxAnswerer none({});
    click(ui::joinBackLink(*window));
    ASSERT_EQ(ui::pages(*window)->currentWidget(), ui::outputPage(*window));
    click(ui::outputContinueLink(*window));
    ASSERT_EQ(ui::pages(*window)->currentWidget(), ui::joinPage(*window));
    EXPECT_TRUE(none.seen.empty());
    EXPECT_EQ(ui::progressBar(*window)->value(), 0);
    EXPECT_EQ(ui::progressBar(*window)->toolTip(), stillProgress(0, total));
}

TEST_F(JoinPage, ANewStartNeverShowsTheFileOfTheCancelledJoin) {
    {
        // A join that ends before the pause lands fails the test instead of hanging it in its box.
        BoxAnswerer tooLate({Reply::Ok});
        holdJoinAt(HoldByte);
        click(ui::startJoinLink(*window));
        ASSERT_TRUE(waitFor([&] {
            return ui::currentFileLabel(*window)->text() == "Current File : disc (12).gi" &&
                   velkor::testing::JoinControllerAccess::isHeld(
                       *velkor::testing::MainWindowAccess::join(*window));
        }));
        click(ui::pauseLink(*window));
        ASSERT_TRUE(waitFor([&] {
            return velkor::testing::MainWindowAccess::join(*window)->isPaused() || !window->isJoinRunning();
        }));
        ASSERT_TRUE(window->isJoinRunning()) << "the join ended before the pause";
        holdJoinAt(std::nullopt);
    }
    const QString previous = ui::currentFileLabel(*window)->text();
    {
        BoxAnswerer answerer({Reply::Yes, Reply::Yes});
        click(ui::cancelLink(*window));
    }
    // The next join copies the other parts, so the previous line can only come from the previous join.
    velkor::testing::MainWindowAccess::inputs(*window).reset({});
    for (const QString& path : inputs) {
        if (!previous.endsWith(QFileInfo(path).fileName()))
            velkor::testing::MainWindowAccess::inputs(*window).append(native(path));
    }
    ASSERT_EQ(window->inputs().files().size(), 2u);

    BoxAnswerer answerer({Reply::Ok});
    click(ui::startJoinLink(*window));
    EXPECT_NE(ui::currentFileLabel(*window)->text().toStdString(), previous.toStdString());
    bool shownAgain = false;
    ASSERT_TRUE(waitFor([&] {
        shownAgain = shownAgain || (ui::currentFileLabel(*window)->isVisible() &&
                                    ui::currentFileLabel(*window)->text() == previous);
        return finished() && !window->isJoinRunning();
    }));
    EXPECT_FALSE(shownAgain);
}

struct FailureCase {
    const char* name;
    // Breaks the join; returns the file the error must name.
    std::function<QString(JoinPage&, QString& output, std::vector<std::string>& inputs)> arrange;
    bool asksToDelete;
    qint64 grownBy = 0;
};

class FailedJoin : public JoinPage, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedJoin, NamesTheFileLeavesTheRunningStateAndOffersToDeleteOnlyWhatItWrote) {
    QString out = output;
    std::vector<std::string> in = window->inputs().files();
    const QString named = GetParam().arrange(*this, out, in);
    ui::outputPath(*window)->setText(out);
    // The entries listed before keep their measurements; an entry the cause added is measured now.
    velkor::InputStamps stamps = window->inputs().stamps();
    while (stamps.size() < in.size())
        stamps.push_back(velkor::stampOf(in[stamps.size()]));
    velkor::testing::MainWindowAccess::inputs(*window).reset(velkor::InputList(in, std::move(stamps)));

    std::deque<Reply> replies{Reply::Ok};
    if (GetParam().asksToDelete)
        replies.push_back(Reply::Yes);
    BoxAnswerer answerer(replies);
    click(ui::startJoinLink(*window));
    ASSERT_TRUE(waitFor([&] { return answerer.allAnswered() && !window->isJoinRunning(); }));
    QTest::qWait(20);

    ASSERT_EQ(answerer.seen.size(), replies.size());
    EXPECT_EQ(answerer.seen[0].title, "Error");
    EXPECT_THAT(answerer.seen[0].text.toStdString(), HasSubstr(named.toStdString()));
    if (GetParam().asksToDelete) {
        EXPECT_EQ(answerer.seen[1].text, "Do you want to delete the incomplete ISO ?");
        EXPECT_FALSE(QFile::exists(incompleteFileOf(out)));
    }
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_THAT(ui::joinStateLabel(*window)->text().toStdString(), StartsWith("Etat : "));
    EXPECT_FALSE(finished());
    EXPECT_EQ(colourOf(ui::joinStateLabel(*window)), QColor(0xFF, 0x00, 0x00));
    EXPECT_TRUE(ui::startJoinLink(*window)->isVisible());
    EXPECT_TRUE(ui::joinBackLink(*window)->isVisible());
    EXPECT_FALSE(ui::cancelLink(*window)->isVisible());
    for (const QString& input : inputs)
        EXPECT_EQ(QFileInfo(input).size(), PartSize + (input.endsWith("(12).gi") ? GetParam().grownBy : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedJoin,
    ::testing::Values(FailureCase{"OutputCannotBeWritten",
                                  [](JoinPage&, QString& out, std::vector<std::string>&) {
                                      out = QFileInfo(out).path() + "/no/such/folder/disc.iso";
                                      return out;
                                  },
                                  false},
                      // Refused before anything is written: nothing to offer for deletion.
                      FailureCase{"InputVanished",
                                  [](JoinPage&, QString& out, std::vector<std::string>& in) {
                                      const QString gone = QFileInfo(out).path() + "/vanished (14).gi";
                                      in.push_back(native(gone));
                                      return gone;
                                  },
                                  false},
                      // Listed, then changed before the start: the image would not be the one announced, and
                      // nothing is written.
                      FailureCase{"PartGrewAfterItWasListed",
                                  [](JoinPage&, QString& out, std::vector<std::string>&) {
                                      const QString second = QFileInfo(out).path() + "/disc (12).gi";
                                      QFile part(second);
                                      EXPECT_TRUE(part.open(QIODevice::Append));
                                      part.write("more");
                                      return second;
                                  },
                                  false, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Run unprivileged (see the program's main): an ordinary user may lower a priority but not raise it.
TEST_F(JoinPage, ARefusedPriorityIsExplainedAndTheSelectionGoesBack) {
    if (::geteuid() == 0) {
        // Root may set every level: run this test again in a child that gives the privilege up.
        const std::string self = QCoreApplication::applicationFilePath().toStdString();
        std::string filter = "--gtest_filter=JoinPage.ARefusedPriorityIsExplainedAndTheSelectionGoesBack";
        char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
        std::vector<std::string> env{"VELKOR_TEST_UNPRIVILEGED=1", "QT_QPA_PLATFORM=offscreen",
                                     "TMPDIR=/tmp"};
        // The sanitizer builds' options (their suppressions among them) hold for the child too.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        }
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return;
    }
    startPaused();
    // The panel is disabled while paused; the handler is what the radio buttons call.
    ui::belowNormalPriority(*window)->setChecked(true);
    velkor::testing::MainWindowAccess::choosePriority(*window, ui::belowNormalPriority(*window));
    {
        BoxAnswerer answerer({Reply::Ok});
        ui::highPriority(*window)->setChecked(true);
        velkor::testing::MainWindowAccess::choosePriority(*window, ui::highPriority(*window));
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].title, "Error");
        EXPECT_THAT(answerer.seen[0].text.toStdString(), HasSubstr("High"));
    }
    EXPECT_TRUE(ui::belowNormalPriority(*window)->isChecked()) << "back to the level in force";
    EXPECT_FALSE(ui::highPriority(*window)->isChecked());

    // Back up to Normal, the level the join started at, needs no privilege: no box, and the thread that
    // copies is at Normal.
    for (QRadioButton* radio : {ui::idlePriority(*window), ui::normalPriority(*window)}) {
        BoxAnswerer none({});
        radio->setChecked(true);
        velkor::testing::MainWindowAccess::choosePriority(*window, radio);
        EXPECT_TRUE(none.seen.empty()) << radio->text().toStdString() << " was refused";
        EXPECT_TRUE(radio->isChecked());
    }
    const auto tag = static_cast<velkor::PriorityTag>(ui::normalPriority(*window)->property("Tag").toInt());
    EXPECT_TRUE(waitFor([&] {
        return velkor::threadPriority(velkor::testing::MainWindowAccess::join(*window)->workerThreadId()) ==
               tag;
    }));
}

} // namespace
