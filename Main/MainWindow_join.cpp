// The join page: start, pause, resume, cancel, priority, and what the worker's reports change.
#include "Main/JoinController.h"
#include "Main/MainWindow.h"
#include "Main/MessageBox.h"
#include "Main/NativePath.h"
#include "Main/Wording.h"

#include "core/base/text_format.h"
#include "core/join/join_progress.h"

#include <QButtonGroup>
#include <QCursor>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <iterator>

namespace velkor {

namespace {

enum class PriorityPanel { Disabled, Enabled, Hidden };

// What the join page shows in one state.
struct StateLook final {
    JoinPageState state;
    // None: the text stays as it was, as a new start keeps the last one until the worker reports.
    const char* stateText;
    QRgb colour;
    // Visible: m_joinPage.startLink "Start the concatenation", m_joinPage.pauseLink "Pause",
    // m_joinPage.resumeLink "Resume", m_joinPage.cancelLink "Cancel", m_joinPage.backLink "<-- Back",
    // m_joinPage.currentFileLabel the current file.
    bool start, pause, resume, cancel, back, currentFile;
    // m_joinPage.pauseLink and m_joinPage.cancelLink.
    bool commandsEnabled;
    PriorityPanel priority;
    bool progress;
    // The advice in place of "CPU Priority", and "<-- Back to main menu" leading to a new window.
    bool advice;
};

constexpr QRgb Copying = qRgb(0x00, 0x80, 0x80);
constexpr QRgb Stopped = qRgb(0xFF, 0x00, 0x00);

using enum JoinPageState;
using enum PriorityPanel;
// clang-format off
constexpr StateLook StateLooks[] = {
    //          state text                       colour                  start  pause  resume cancel back   file
    {Ready,     "State : ready",                 qRgb(0x51, 0xFF, 0x51), true,  true,  true,  true,  true,  true,
                true,  Disabled, false, false},
    {Starting,  nullptr,                         Copying,                false, true,  false, true,  false, false,
                true,  Enabled,  true,  false},
    {Running,   "Etat : Concatening...",         Copying,                false, true,  false, true,  false, true,
                true,  Enabled,  true,  false},
    {Resumed,   "State : Concatening...",        Copying,                false, true,  false, true,  false, true,
                true,  Enabled,  true,  false},
    {Paused,    "State : paused",                qRgb(0xFF, 0x80, 0x40), false, false, true,  true,  false, true,
                true,  Disabled, true,  false},
    {Cancelled, "Etat : Canceled by user",       Stopped,                true,  false, false, false, true,  false,
                true,  Disabled, true,  false},
    {Failed,    "Etat : Failed",                 Stopped,                true,  false, false, false, true,  false,
                true,  Disabled, true,  false},
    // "Resume" too is hidden: a pause that landed during the final flush held nothing.
    {Finished,  "State : finished",              qRgb(0x00, 0xD2, 0x00), false, false, false, false, true,  true,
                false, Hidden,   true,  true},
    {FinishedWithWarnings,
                "State : finished, with warnings", qRgb(0xFF, 0x80, 0x40), false, false, false, false, true,  true,
                false, Hidden,   true,  true},
};
// clang-format on

constexpr const StateLook& lookOf(JoinPageState state) {
    for (const StateLook& look : StateLooks) {
        if (look.state == state)
            return look;
    }
    return StateLooks[0];
}

static_assert(std::size(StateLooks) == static_cast<std::size_t>(FinishedWithWarnings) + 1);
static_assert(lookOf(Finished).state == Finished && lookOf(Paused).state == Paused);

constexpr int ProgressSteps = 1000;
// The speed is told once it has been measured over this long, so that the first blocks do not mislead.
constexpr auto RateWarmUp = std::chrono::seconds(1);

std::string localeDecimalSeparator() {
    return QLocale::system().decimalPoint().toStdString();
}

std::string localeGroupSeparator() {
    return QLocale::system().groupSeparator().toStdString();
}

} // namespace

void MainWindow::setJoinState(JoinPageState state) {
    // A keyboard user whose link goes away with this state gets the state's own next step, not whatever
    // Qt passes the focus to: after Space on "Pause" that would be "Cancel", one Space from a cancel.
    QWidget* const focused = focusWidget();
    const bool focusOnPage = focused != nullptr && m_joinPage.sheet->isAncestorOf(focused);
    m_joinState = state;
    const StateLook& look = lookOf(state);
    setTextColor(m_joinPage.stateLabel, QColor::fromRgb(look.colour));
    if (look.stateText != nullptr)
        m_joinPage.stateLabel->setText(QString::fromLatin1(look.stateText));
    m_joinPage.startLink->setVisible(look.start);
    m_joinPage.pauseLink->setVisible(look.pause);
    m_joinPage.resumeLink->setVisible(look.resume);
    m_joinPage.cancelLink->setVisible(look.cancel);
    m_joinPage.backLink->setVisible(look.back);
    m_joinPage.currentFileLabel->setVisible(look.currentFile && m_workerReported);
    m_joinPage.pauseLink->setEnabled(look.commandsEnabled);
    m_joinPage.cancelLink->setEnabled(look.commandsEnabled);
    m_joinPage.priorityPanel->setVisible(look.priority != Hidden);
    m_joinPage.priorityPanel->setEnabled(look.priority == Enabled);
    m_joinPage.progressBar->setVisible(look.progress);
    m_joinPage.priorityHeading->setText(
        look.advice ? QStringLiteral("You may test your ISO before burning it, either with a disk "
                                     "emulator \r\nor a rewritable disk.")
                    : QStringLiteral("CPU Priority"));
    m_joinPage.backLink->setText(look.advice ? QStringLiteral("<-- Back to main menu")
                                             : QStringLiteral("<-- Back"));
    m_joinBackAction = look.advice ? &MainWindow::leaveForFreshWindow : &MainWindow::backToOutput;
    if (focusOnPage && !(focused->isVisible() && focused->isEnabled())) {
        QWidget* next = look.resume  ? m_joinPage.resumeLink
                        : look.pause ? m_joinPage.pauseLink
                        : look.start ? m_joinPage.startLink
                                     : m_joinPage.backLink;
        next->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::createJoinController() {
    m_join = std::make_unique<JoinController>();
    auto guarded = [this](auto member) {
        return [this, member](auto&&... args) { runGuarded([&] { (this->*member)(args...); }); };
    };
    connect(m_join.get(), &JoinController::started, this, guarded(&MainWindow::workerStarted));
    connect(m_join.get(), &JoinController::fileBegins, this, guarded(&MainWindow::workerFileBegins));
    connect(m_join.get(), &JoinController::completed, this, guarded(&MainWindow::joinCompleted));
    connect(m_join.get(), &JoinController::failed, this, guarded(&MainWindow::workerFailed));
    connect(m_join.get(), &JoinController::ended, this, [this] {
        m_progressTimer->stop();
        showProgress();
    });
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(200);
    connect(m_progressTimer, &QTimer::timeout, this, &MainWindow::showProgress);
}

void MainWindow::showProgress() {
    if (!m_join)
        return;
    JoinProgress progress;
    progress.copied = m_join->bytesCopied();
    // Zero until the worker has measured its inputs.
    progress.total = m_join->bytesTotal();
    if (progress.total == 0)
        progress.total = inputs().totalSize();
    const auto measured = std::chrono::steady_clock::now() - m_rateSince;
    const bool copying = m_joinState == Starting || m_joinState == Running || m_joinState == Resumed;
    if (copying && measured >= RateWarmUp && progress.copied > m_rateSinceBytes)
        progress.bytesPerSecond = static_cast<double>(progress.copied - m_rateSinceBytes) /
                                  std::chrono::duration<double>(measured).count();

    m_joinPage.progressBar->setValue(
        progress.total > 0
            ? static_cast<int>(std::min(progress.copied, progress.total) * ProgressSteps / progress.total)
            : 0);
    setProgressText(
        QString::fromStdString(joinProgressText(progress, localeGroupSeparator(), localeDecimalSeparator())));
}

void MainWindow::setProgressText(const QString& text) {
    // A tip already on screen keeps the text it was shown with unless it is given the new one.
    const bool tipShown = QToolTip::isVisible() && QToolTip::text() == m_joinPage.progressBar->toolTip();
    m_joinPage.progressBar->setToolTip(text);
    m_joinPage.progressBar->setAccessibleDescription(text);
    if (tipShown && text != QToolTip::text()) {
        const QPoint at = m_joinPage.progressBar->underMouse()
                              ? QCursor::pos()
                              : m_joinPage.progressBar->mapToGlobal(m_joinPage.progressBar->rect().center());
        QToolTip::showText(at, text, m_joinPage.progressBar);
    }
}

void MainWindow::resetProgress() {
    m_joinPage.progressBar->setValue(0);
    setProgressText(QString::fromStdString(joinProgressText(
        {0, inputs().totalSize(), std::nullopt}, localeGroupSeparator(), localeDecimalSeparator())));
}

void MainWindow::startJoin(QObject*) {
    m_joinStartedAt = std::chrono::steady_clock::now();
    // The last join's file must not show before this one reports its own.
    m_workerReported = false;
    m_joinPage.currentFileLabel->setText(QStringLiteral("Current File : [none]"));
    resetProgress();
    setJoinState(Starting);
    // Painted now, without running other handlers in the middle of this one.
    m_joinPage.sheet->repaint();

    if (!m_join)
        createJoinController();
    // A new worker runs at normal priority; the buttons say so too.
    m_priorityInForce = static_cast<int>(PriorityTag::Normal);
    m_priorityButtons->button(m_priorityInForce)->setChecked(true);
    // What is verified, and what would stop the join as it starts, before anything is written.
    const JoinPlan& plan =
        m_plan.prepareStart(inputs(), toNativePath(m_outputPage.path->text()), m_replaceAllowed);
    if (plan.refusal) {
        setJoinState(Failed);
        const FileFailure refusal = startRefusalOf(plan);
        messageDlg(QStringLiteral("The concatenation failed.\r\n%1 :\r\n%2")
                       .arg(fromNativePath(refusal.file), fromNativePath(refusal.reason)),
                   MsgKind::Error, MsgButtons::Ok);
        return;
    }
    JoinJob job = m_plan.job();
    m_rateSince = std::chrono::steady_clock::now();
    m_rateSinceBytes = 0;
    m_join->start(std::move(job));
    m_progressTimer->start();
}

void MainWindow::workerStarted() {
    m_workerReported = true;
    // A pause clicked before this report arrived keeps its own state text.
    setJoinState(m_joinState == Starting || m_joinState == Resumed ? Running : m_joinState);
}

void MainWindow::workerFileBegins(const QString& fileName) {
    m_joinPage.currentFileLabel->setText(QStringLiteral("Current File : ") + fileName);
}

void MainWindow::pauseJoin(QObject*) {
    if (!isJoinRunning())
        return;
    m_join->pause();
    setJoinState(Paused);
    showProgress();
}

void MainWindow::resumeJoin(QObject*) {
    if (!isJoinRunning())
        return;
    m_join->resume();
    m_rateSince = std::chrono::steady_clock::now();
    m_rateSinceBytes = m_join->bytesCopied();
    setJoinState(Resumed);
}

void MainWindow::choosePriority(QObject* sender) {
    if (!isJoinRunning())
        return;
    const int tag = sender->property("Tag").toInt();
    if (const auto refusal = m_join->setPriority(static_cast<PriorityTag>(tag))) {
        const auto* button = qobject_cast<QRadioButton*>(sender);
        messageDlg(QStringLiteral("The system refused the priority \"%1\":\r\n%2")
                       .arg(button ? button->text() : QString::number(tag), QString::fromStdString(*refusal)),
                   MsgKind::Error, MsgButtons::Ok);
        if (QAbstractButton* inForce = m_priorityButtons->button(m_priorityInForce))
            inForce->setChecked(true);
        return;
    }
    m_priorityInForce = tag;
}

void MainWindow::cancelJoin(QObject*) {
    if (!isJoinRunning())
        return;
    if (askAboutRunningJoin(QStringLiteral("Do you want to stop concatening ?"), MsgKind::Warning) ==
        MsgAnswer::No)
        return;
    // The join may have ended while the question was open; its own report has been or will be handled.
    if (!isJoinRunning())
        return;
    m_join->stopAndWait();
    if (m_join->outcome() != JoinOutcome::Stopped)
        return;

    setJoinState(Cancelled);
    showProgress();
    askToDeleteIncompleteOutput();
}

void MainWindow::workerFailed(const QString& file, const QString& reason, bool partFileLeft,
                              bool failedVerification) {
    // A stop or exit asked about a join that has ended would do nothing: the question goes, as answered No.
    withdrawJoinQuestion();
    setJoinState(Failed);
    if (failedVerification) {
        reportFailedVerification(file, reason);
        return;
    }
    messageDlg(QStringLiteral("The concatenation failed.\r\n%1 :\r\n%2").arg(file, reason), MsgKind::Error,
               MsgButtons::Ok);
    // A part file this join did not leave is someone else's: it is not ours to offer for deletion.
    if (partFileLeft)
        askToDeleteIncompleteOutput();
}

void MainWindow::reportFailedVerification(const QString& file, const QString& reason) {
    // The joined file is whole but wrong: it keeps its incomplete name unless the user deletes it here.
    const bool partLeft = m_join && m_join->partFileLeft();
    const QString text = fromNativePath(failedVerificationText(
        m_plan.plan(), toNativePath(file), toNativePath(reason), partLeft ? m_join->partPath() : ""));
    if (!partLeft) {
        messageDlg(text, MsgKind::Error, MsgButtons::Ok);
        return;
    }
    // The file may still serve (the checksum may be the wrong one): Enter keeps it.
    if (messageDlg(text, MsgKind::Error, MsgButtons::YesNo, MsgDefault::No) == MsgAnswer::Yes)
        removePartFile();
}

void MainWindow::removePartFile() {
    const PartRemovalResult removal = m_join->removePartFile();
    if (removal.kind == PartRemoval::Kept)
        messageDlg(fromNativePath(m_join->partPath()) + QStringLiteral(" :\r\n") +
                       QString::fromStdString(removal.reason),
                   MsgKind::Error, MsgButtons::Ok);
}

void MainWindow::askToDeleteIncompleteOutput() {
    if (!m_join || !m_join->partFileLeft())
        return;
    // No keeps it under its ".velkor-part" name, which says it is incomplete.
    if (messageDlg(QStringLiteral("Do you want to delete the incomplete ISO ?"), MsgKind::Confirmation,
                   MsgButtons::YesNo) == MsgAnswer::Yes)
        removePartFile();
}

void MainWindow::joinCompleted() {
    withdrawJoinQuestion();
    // A few sectors of the finished file tell whether it holds every byte the image declares; an image not
    // proven whole, or a checksum file that could not be used, ends the join with a warning.
    const std::vector<std::string> verified = m_join->verified();
    const std::vector<std::string> notices = m_join->notices();
    const JoinEnding ending = m_plan.ending(m_join->bytesCopied(), verified, notices);
    setJoinState(ending.warns ? FinishedWithWarnings : Finished);

    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - m_joinStartedAt)
                               .count();
    const std::string separator = localeDecimalSeparator();
    m_joinPage.currentFileLabel->setText(
        QStringLiteral("Elapsed time : ") + QString::fromStdString(elapsedSecondsText(elapsedMs, separator)) +
        QStringLiteral(" seconds ( ") + QString::fromStdString(elapsedMinutesText(elapsedMs, separator)) +
        QStringLiteral(" minutes )"));
    showProgress();
    m_joinPage.progressBar->setValue(ProgressSteps);

    const QString finished = QStringLiteral("Operation finished !!") +
                             fromNativePath(endingLines(ending, verified, notices, m_plan.plan().verification,
                                                        m_join->matched(), localeGroupSeparator()));
    messageDlg(finished, ending.warns ? MsgKind::Warning : MsgKind::Information, MsgButtons::Ok);
}

} // namespace velkor
