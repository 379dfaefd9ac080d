// The join page: start, pause, resume, cancel, priority, and what the worker's reports change.
#include "Main/JoinController.h"
#include "Main/MessageBox.h"
#include "Main/NativePath.h"
#include "Main/TFMain.h"

#include "core/base/text_format.h"
#include "core/image/image_check.h"
#include "core/join/join_progress.h"
#include "core/plan/join_plan.h"
#include "core/sets/gi_parts.h"
#include "core/verify/verification_plan.h"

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
    // Visible: Label25 "Start the concatenation", Label26 "Pause", Label27 "Resume", Label28 "Cancel",
    // Label24 "<-- Back", Label3 the current file.
    bool start, pause, resume, cancel, back, currentFile;
    // Label26 and Label28.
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
};
// clang-format on

constexpr const StateLook& lookOf(JoinPageState state) {
    for (const StateLook& look : StateLooks) {
        if (look.state == state)
            return look;
    }
    return StateLooks[0];
}

static_assert(std::size(StateLooks) == static_cast<std::size_t>(Finished) + 1);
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

void TFMain::setJoinState(JoinPageState state) {
    // A keyboard user whose link goes away with this state gets the state's own next step, not whatever
    // Qt passes the focus to: after Space on "Pause" that would be "Cancel", one Space from a cancel.
    QWidget* const focused = focusWidget();
    const bool focusOnPage = focused != nullptr && TSFinalwork->isAncestorOf(focused);
    m_joinState = state;
    const StateLook& look = lookOf(state);
    setTextColor(Label4, QColor::fromRgb(look.colour));
    if (look.stateText != nullptr)
        Label4->setText(QString::fromLatin1(look.stateText));
    Label25->setVisible(look.start);
    Label26->setVisible(look.pause);
    Label27->setVisible(look.resume);
    Label28->setVisible(look.cancel);
    Label24->setVisible(look.back);
    Label3->setVisible(look.currentFile && m_workerReported);
    Label26->setEnabled(look.commandsEnabled);
    Label28->setEnabled(look.commandsEnabled);
    Panel3->setVisible(look.priority != Hidden);
    Panel3->setEnabled(look.priority == Enabled);
    ProgressBar1->setVisible(look.progress);
    Label11->setText(look.advice
                         ? QStringLiteral("You may test your ISO before burning it, either with a disk "
                                          "emulator \r\nor a rewritable disk.")
                         : QStringLiteral("CPU Priority"));
    Label24->setText(look.advice ? QStringLiteral("<-- Back to main menu") : QStringLiteral("<-- Back"));
    Label24OnClick = look.advice ? &TFMain::Freeandgo2 : &TFMain::Button7Click;
    if (focusOnPage && !(focused->isVisible() && focused->isEnabled())) {
        QWidget* next = look.resume ? Label27 : look.pause ? Label26 : look.start ? Label25 : Label24;
        next->setFocus(Qt::OtherFocusReason);
    }
}

void TFMain::createJoinController() {
    ThreadHandle = std::make_unique<JoinController>();
    auto guarded = [this](auto member) {
        return [this, member](auto&&... args) { runGuarded([&] { (this->*member)(args...); }); };
    };
    connect(ThreadHandle.get(), &JoinController::started, this, guarded(&TFMain::workerStarted));
    connect(ThreadHandle.get(), &JoinController::fileBegins, this, guarded(&TFMain::workerFileBegins));
    connect(ThreadHandle.get(), &JoinController::completed, this, guarded(&TFMain::ConcatDone));
    connect(ThreadHandle.get(), &JoinController::failed, this, guarded(&TFMain::workerFailed));
    connect(ThreadHandle.get(), &JoinController::ended, this, [this] {
        m_progressTimer->stop();
        showProgress();
    });
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(200);
    connect(m_progressTimer, &QTimer::timeout, this, &TFMain::showProgress);
}

void TFMain::showProgress() {
    if (!ThreadHandle)
        return;
    JoinProgress progress;
    progress.copied = ThreadHandle->bytesCopied();
    // Zero until the worker has measured its inputs.
    progress.total = ThreadHandle->bytesTotal();
    if (progress.total == 0)
        progress.total = listedTotal(InputFileStamps);
    const auto measured = std::chrono::steady_clock::now() - m_rateSince;
    const bool copying = m_joinState == Starting || m_joinState == Running || m_joinState == Resumed;
    if (copying && measured >= RateWarmUp && progress.copied > m_rateSinceBytes)
        progress.bytesPerSecond = static_cast<double>(progress.copied - m_rateSinceBytes) /
                                  std::chrono::duration<double>(measured).count();

    ProgressBar1->setValue(progress.total > 0 ? static_cast<int>(std::min(progress.copied, progress.total) *
                                                                 ProgressSteps / progress.total)
                                              : 0);
    setProgressText(
        QString::fromStdString(joinProgressText(progress, localeGroupSeparator(), localeDecimalSeparator())));
}

void TFMain::setProgressText(const QString& text) {
    // A tip already on screen keeps the text it was shown with unless it is given the new one.
    const bool tipShown = QToolTip::isVisible() && QToolTip::text() == ProgressBar1->toolTip();
    ProgressBar1->setToolTip(text);
    ProgressBar1->setAccessibleDescription(text);
    if (tipShown && text != QToolTip::text()) {
        const QPoint at = ProgressBar1->underMouse()
                              ? QCursor::pos()
                              : ProgressBar1->mapToGlobal(ProgressBar1->rect().center());
        QToolTip::showText(at, text, ProgressBar1);
    }
}

void TFMain::resetProgress() {
    ProgressBar1->setValue(0);
    setProgressText(QString::fromStdString(joinProgressText(
        {0, listedTotal(InputFileStamps), std::nullopt}, localeGroupSeparator(), localeDecimalSeparator())));
}

void TFMain::Button9Click(QObject*) {
    StartTick = std::chrono::steady_clock::now();
    // The last join's file must not show before this one reports its own.
    m_workerReported = false;
    Label3->setText(QStringLiteral("Current File : [none]"));
    resetProgress();
    setJoinState(Starting);
    // Painted now, without running other handlers in the middle of this one.
    TSFinalwork->repaint();

    if (!ThreadHandle)
        createJoinController();
    // A new worker runs at normal priority; the buttons say so too.
    m_priorityInForce = static_cast<int>(PriorityTag::Normal);
    m_priorityButtons->button(m_priorityInForce)->setChecked(true);
    JoinJob job;
    job.inputs = InputFiles;
    job.listed = InputFileStamps;
    job.outputPath = toNativePath(Edit2->text());
    job.existing = m_replaceAllowed ? ExistingOutput::Replace : ExistingOutput::Refuse;
    // Checksum files beside the set and a sum implanted in the image are checked as the bytes pass.
    job.verification =
        planJoinVerification(job.inputs, job.outputPath, TSSave->Tag == 1 ? toNativePath(Edit1->text()) : "")
            .plan;
    m_rateSince = std::chrono::steady_clock::now();
    m_rateSinceBytes = 0;
    ThreadHandle->start(std::move(job));
    m_progressTimer->start();
}

void TFMain::workerStarted() {
    m_workerReported = true;
    // A pause clicked before this report arrived keeps its own state text.
    setJoinState(m_joinState == Starting || m_joinState == Resumed ? Running : m_joinState);
}

void TFMain::workerFileBegins(const QString& fileName) {
    Label3->setText(QStringLiteral("Current File : ") + fileName);
}

void TFMain::Pause(QObject*) {
    if (!IsWorkerRunning())
        return;
    ThreadHandle->pause();
    setJoinState(Paused);
    showProgress();
}

void TFMain::Button10Click(QObject*) {
    if (!IsWorkerRunning())
        return;
    ThreadHandle->resume();
    m_rateSince = std::chrono::steady_clock::now();
    m_rateSinceBytes = ThreadHandle->bytesCopied();
    setJoinState(Resumed);
}

void TFMain::TrackBar1Change(QObject* sender) {
    if (!IsWorkerRunning())
        return;
    const int tag = sender->property("Tag").toInt();
    if (const auto refusal = ThreadHandle->setPriority(static_cast<PriorityTag>(tag))) {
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

void TFMain::AbortThread(QObject*) {
    if (!IsWorkerRunning())
        return;
    if (askAboutRunningJoin(QStringLiteral("Do you want to stop concatening ?"), MsgKind::Warning) ==
        MsgAnswer::No)
        return;
    // The join may have ended while the question was open; its own report has been or will be handled.
    if (!IsWorkerRunning())
        return;
    ThreadHandle->stopAndWait();
    if (ThreadHandle->outcome() != JoinOutcome::Stopped)
        return;

    setJoinState(Cancelled);
    showProgress();
    askToDeleteIncompleteOutput();
}

void TFMain::workerFailed(const QString& file, const QString& reason, bool partFileLeft) {
    // A stop or exit asked about a join that has ended would do nothing: the question goes, as answered No.
    withdrawJoinQuestion();
    setJoinState(Failed);
    messageDlg(QStringLiteral("The concatenation failed.\r\n%1 :\r\n%2").arg(file, reason), MsgKind::Error,
               MsgButtons::Ok);
    // A part file this join did not leave is someone else's: it is not ours to offer for deletion.
    if (partFileLeft)
        askToDeleteIncompleteOutput();
}

void TFMain::askToDeleteIncompleteOutput() {
    if (!ThreadHandle || !ThreadHandle->partFileLeft())
        return;
    // No keeps it under its ".velkor-part" name, which says it is incomplete.
    if (messageDlg(QStringLiteral("Do you want to delete the incomplete ISO ?"), MsgKind::Confirmation,
                   MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    const PartRemovalResult removal = ThreadHandle->removePartFile();
    if (removal.kind == PartRemoval::Kept)
        messageDlg(fromNativePath(ThreadHandle->partPath()) + QStringLiteral(" :\r\n") +
                       QString::fromStdString(removal.reason),
                   MsgKind::Error, MsgButtons::Ok);
}

void TFMain::ConcatDone() {
    withdrawJoinQuestion();
    setJoinState(Finished);

    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - StartTick)
            .count();
    const std::string separator = localeDecimalSeparator();
    Label3->setText(
        QStringLiteral("Elapsed time : ") + QString::fromStdString(elapsedSecondsText(elapsedMs, separator)) +
        QStringLiteral(" seconds ( ") + QString::fromStdString(elapsedMinutesText(elapsedMs, separator)) +
        QStringLiteral(" minutes )"));
    showProgress();
    ProgressBar1->setValue(ProgressSteps);

    // A few sectors of the finished file tell whether it holds every byte the image declares; only an
    // image that is not complete, or that could not be checked, is worth a second line.
    QString finished = QStringLiteral("Operation finished !!");
    const std::string output = toNativePath(Edit2->text());
    const ImageVerdict image = judgeInputs({output}, ProbeFileSize(output));
    if (image.state == Completeness::CannotCheck)
        finished +=
            QStringLiteral("\r\nThe ISO could not be checked: %1").arg(QString::fromStdString(image.reason));
    else if (!joinsUnasked(image))
        finished += QStringLiteral("\r\nThe ISO is not complete: %1.")
                        .arg(QString::fromStdString(verdictText(image, localeGroupSeparator())));
    // Said only when something was verified, so that a set without checksums looks as it always did.
    if (const std::string verified = verifiedLine(ThreadHandle->verified()); !verified.empty())
        finished += QStringLiteral("\r\n") + QString::fromStdString(verified);
    messageDlg(finished, MsgKind::Information, MsgButtons::Ok);
}

} // namespace velkor
