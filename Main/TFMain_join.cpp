// The join page: start, pause, resume, cancel, priority, and what the worker's reports change.
#include "Main/MessageBox.h"
#include "Main/NativePath.h"
#include "Main/TFMain.h"

#include "core/gi_parts.h"
#include "core/image_check.h"
#include "core/text_format.h"

#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <chrono>

namespace velkor {

namespace {

const QColor Copying(0x00, 0x80, 0x80);
const QColor Paused(0xFF, 0x80, 0x40);
const QColor Finished(0x00, 0xD2, 0x00);
const QColor Stopped(0xFF, 0x00, 0x00);

// When the current join was started; a monotonic clock, so the elapsed time is never negative.
std::chrono::steady_clock::time_point StartTick;

constexpr int ProgressSteps = 1000;

std::string localeDecimalSeparator() {
    return QLocale::system().decimalPoint().toStdString();
}

} // namespace

void TFMain::setStateText(const QString& text, const QColor& colour) {
    setTextColor(Label4, colour);
    Label4->setText(text);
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
}

void TFMain::showProgress() {
    if (!ThreadHandle)
        return;
    const std::int64_t total = ThreadHandle->bytesTotal();
    const std::int64_t copied = ThreadHandle->bytesCopied();
    ProgressBar1->setValue(total > 0 ? static_cast<int>(copied * ProgressSteps / total) : 0);
}

void TFMain::Button9Click(QObject*) {
    StartTick = std::chrono::steady_clock::now();
    Label25->hide();
    Label24->hide();
    Label27->hide();
    Label28->show();
    Label26->show();
    Panel3->setEnabled(true);
    setStateText(Label4->text(), Copying);
    // Painted now, without running other handlers in the middle of this one.
    TSFinalwork->repaint();

    if (!ThreadHandle)
        createJoinController();
    if (!m_progressTimer) {
        m_progressTimer = new QTimer(this);
        m_progressTimer->setInterval(200);
        connect(m_progressTimer, &QTimer::timeout, this, &TFMain::showProgress);
    }
    // A new worker runs at normal priority; the buttons say so too.
    m_priorityInForce = static_cast<int>(PriorityTag::Normal);
    m_joinPaused = false;
    RadioButton3->setChecked(true);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    JoinJob job;
    job.inputs = InputFiles;
    job.listed = InputFileStamps;
    job.outputPath = toNativePath(Edit2->text());
    job.existing = m_replaceAllowed ? ExistingOutput::Replace : ExistingOutput::Refuse;
    ThreadHandle->start(std::move(job));
    m_progressTimer->start();
}

void TFMain::workerStarted() {
    // A pause clicked before this report arrived keeps its own state text.
    if (!m_joinPaused)
        setStateText(QStringLiteral("Etat : Concatening..."), Copying);
    Label3->show();
}

void TFMain::workerFileBegins(const QString& fileName) {
    Label3->setText(QStringLiteral("Current File : ") + fileName);
}

void TFMain::Pause(QObject*) {
    if (!IsWorkerRunning())
        return;
    ThreadHandle->pause();
    m_joinPaused = true;
    setStateText(QStringLiteral("State : paused"), Paused);
    Label27->show();
    Label26->hide();
    Panel3->setEnabled(false);
}

void TFMain::Button10Click(QObject*) {
    if (!IsWorkerRunning())
        return;
    ThreadHandle->resume();
    m_joinPaused = false;
    setStateText(QStringLiteral("State : Concatening..."), Copying);
    Label26->show();
    Label27->hide();
    Panel3->setEnabled(true);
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
        for (QRadioButton* radio : {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5}) {
            if (radio->property("Tag").toInt() == m_priorityInForce)
                radio->setChecked(true);
        }
        return;
    }
    m_priorityInForce = tag;
}

void TFMain::AbortThread(QObject*) {
    if (!IsWorkerRunning())
        return;
    if (messageDlg(QStringLiteral("Do you want to stop concatening ?"), MsgKind::Warning,
                   MsgButtons::YesNo) == MsgAnswer::No)
        return;
    // The join may have ended while the question was open; its own report has been or will be handled.
    if (!IsWorkerRunning())
        return;
    ThreadHandle->stopAndWait();
    if (ThreadHandle->outcome() != JoinOutcome::Stopped)
        return;

    leaveRunningState(QStringLiteral("Etat : Canceled by user"));
    askToDeleteIncompleteOutput();
}

// A join that ended early, cancelled or failed: the page offers a new start and the way back.
void TFMain::leaveRunningState(const QString& stateText) {
    Label3->hide();
    setStateText(stateText, Stopped);
    Label25->show();
    Label24->show();
    Label28->hide();
    Label26->hide();
    Label27->hide();
    Panel3->setEnabled(false);
}

void TFMain::workerFailed(const QString& file, const QString& reason, bool partFileLeft) {
    leaveRunningState(QStringLiteral("Etat : Failed"));
    messageDlg(QStringLiteral("The concatenation failed.\r\n%1 :\r\n%2").arg(file, reason), MsgKind::Error,
               MsgButtons::Ok);
    // A part file this join did not leave is someone else's: it is not ours to offer for deletion.
    if (partFileLeft)
        askToDeleteIncompleteOutput();
}

void TFMain::askToDeleteIncompleteOutput() {
    if (!ThreadHandle || !ThreadHandle->partFileLeft())
        return;
    // No keeps it under its ".part" name, which says it is incomplete.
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
    Label25->setEnabled(true);
    Label24->setEnabled(true);
    Label28->setEnabled(false);
    Label26->setEnabled(false);

    setStateText(QStringLiteral("State : finished"), Finished);

    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - StartTick)
            .count();
    const std::string separator = localeDecimalSeparator();
    Label3->setText(
        QStringLiteral("Elapsed time : ") + QString::fromStdString(elapsedSecondsText(elapsedMs, separator)) +
        QStringLiteral(" seconds ( ") + QString::fromStdString(elapsedMinutesText(elapsedMs, separator)) +
        QStringLiteral(" minutes )"));

    Panel3->hide();
    Label28->hide();
    Label26->hide();
    // A pause that landed during the final flush came too late to hold anything.
    Label27->hide();
    m_joinPaused = false;
    Label11->setText(QStringLiteral(
        "You may test your ISO before burning it, either with a disk emulator \r\nor a rewritable disk."));
    Label24->setText(QStringLiteral("<-- Back to main menu"));
    Label24OnClick = &TFMain::Freeandgo2;
    Label24->show();
    ProgressBar1->setValue(ProgressSteps);

    // A few sectors of the finished file tell whether it holds the whole volume; only a short one is
    // worth a second line.
    QString finished = QStringLiteral("Operation finished !!");
    const std::string output = toNativePath(Edit2->text());
    const std::int64_t joined = ProbeFileSize(output);
    const ImageInfo image = inspectImage({output});
    if (const auto missing = missingBytes(image, joined)) {
        const std::string separator = QLocale::system().groupSeparator().toStdString();
        finished +=
            QStringLiteral("\r\nThe image declares %1 bytes but only %2 were joined: it is incomplete.")
                .arg(QString::fromStdString(groupThousands(image.declaredSize, separator)),
                     QString::fromStdString(groupThousands(joined, separator)));
    }
    messageDlg(finished, MsgKind::Information, MsgButtons::Ok);
}

} // namespace velkor
