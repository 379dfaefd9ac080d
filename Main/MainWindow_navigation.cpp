// The automatic road: page moves, the choice of the Global Image file, the save page and its checks, and
// the requests handed to the desktop.
#include "Main/DesktopOpener.h"
#include "Main/HelpDocument.h"
#include "Main/HelpViewer.h"
#include "Main/MainWindow.h"
#include "Main/MakerInfo.h"
#include "Main/MessageBox.h"
#include "Main/NativePath.h"
#include "Main/Wording.h"
#include "core/base/path_names.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QStackedWidget>
#include <algorithm>
#include <unistd.h>

namespace velkor {

void MainWindow::chooseAutomaticRoad(QObject*) {
    m_bannerTitle->setText(QStringLiteral("Choice of the GI files"));
    m_pages->setCurrentWidget(m_mainFilePage.sheet);
}

// Browsers on this system cannot show the .mht archive, so the desktop gets its page as plain HTML; where
// no program opens that either, Velkor shows the page itself.
void MainWindow::openHelp(QObject*) {
    const QStringList places = helpDocumentPlaces(programFolder());
    const auto found = std::find_if(places.cbegin(), places.cend(),
                                    [](const QString& place) { return QFileInfo(place).isFile(); });
    if (found == places.cend()) {
        messageDlg(QStringLiteral("The help document %1 was not found.\r\nLooked for:\r\n%2")
                       .arg(QString::fromLatin1(HelpFileName), places.join(QStringLiteral("\r\n"))),
                   MsgKind::Error, MsgButtons::Ok);
        return;
    }
    HelpDocument help;
    if (const std::optional<QString> failure = loadHelpDocument(*found, help)) {
        messageDlg(*failure, MsgKind::Error, MsgButtons::Ok);
        return;
    }
    const QString page = writeHelpPage(help);
    if (page.isEmpty()) {
        showHelpViewer(help, this);
        return;
    }
    openOnDesktop(QUrl::fromLocalFile(page), this, [this, help] { showHelpViewer(help, this); });
}

void MainWindow::openContact(QObject* sender) {
    if (auto* label = qobject_cast<LinkLabel*>(sender)) {
        const QUrl address(label->hint);
        openOnDesktop(address, this, [address] { showAddressToCopy(address); });
    }
}

void MainWindow::openDonationPage(QObject*) {
    const QUrl address(QString::fromUtf8(maker::WebAddress));
    openOnDesktop(address, this, [address] { showAddressToCopy(address); });
}

void MainWindow::browseMainFile(QObject*) {
    m_openDialog.multiSelect = false;
    if (!m_openDialog.execute(this))
        return;
    chooseMainFile(m_openDialog.fileName);
}

void MainWindow::chooseMainFile(const QString& chosen) {
    m_inputs->reset({});
    m_mainFilePage.path->setText(chosen);
    m_mainFilePage.fileNameLabel->setText(QStringLiteral("File Name : ") +
                                          fromNativePath(fileNameOf(toNativePath(chosen))));

    const JoinPlan& plan = m_plan.chooseSet(toNativePath(chosen));
    InputStamps stamps = plan.parts ? plan.parts->set.stamps : plan.inputs.stamps;
    stamps.resize(plan.files.size());
    m_inputs->reset(InputList(plan.files, std::move(stamps)));
    const std::size_t count = plan.files.size();

    m_mainFilePage.partCountLabel->setText(QString::fromStdString(setCountText(plan)));
    m_mainFilePage.validityLabel->setText(QString::fromStdString(setValidityText(plan)));
    m_mainFilePage.partsTotalLabel->setText(QString::fromStdString(
        totalSizeText(inputs().totalSize(), QLocale::system().groupSeparator().toStdString())));
    m_mainFilePage.partCountLabel->show();
    m_mainFilePage.validityLabel->show();
    m_mainFilePage.fileNameLabel->show();
    m_mainFilePage.resultsBar->show();
    m_mainFilePage.partsTotalLabel->setVisible(count > 0);
    m_mainFilePage.continueLink->setVisible(count > 0);
    if (count > 0)
        m_mainFilePage.continueLink->setFocus(Qt::OtherFocusReason);
    showMainFileHint(plan);

    // Numbering cannot show that the last parts are missing; the image's own structures can. A gap, a
    // set that cannot be joined as found and a check that cannot run are said too.
    if (const std::string warning = setWarning(plan, QLocale::system().groupSeparator().toStdString());
        !warning.empty())
        messageDlg(fromNativePath(warning), MsgKind::Warning, MsgButtons::Ok);
    else if (const std::string leftOut = leftOutText(plan); !leftOut.empty())
        messageDlg(fromNativePath(leftOut), MsgKind::Information, MsgButtons::Ok);
}

void MainWindow::continueToOutput(QObject*) {
    m_outputPage.sheet->Tag = 1;
    m_outputPage.path->setText(fromNativePath(m_plan.defaultOutput()));
    m_bannerTitle->setText(QStringLiteral("Choice of the ISO file"));
    m_pages->setCurrentWidget(m_outputPage.sheet);
}

void MainWindow::browseOutput(QObject*) {
    if (!m_saveDialog.execute(this))
        return;
    // Kept in the dialog too, so that it offers the completed name next time.
    m_saveDialog.fileName = fromNativePath(withIsoExtension(toNativePath(m_saveDialog.fileName)));
    m_outputPage.path->setText(m_saveDialog.fileName);
    m_outputPage.continueLink->setFocus(Qt::OtherFocusReason);
}

void MainWindow::backFromOutput(QObject*) {
    if (m_outputPage.sheet->Tag == 1)
        m_pages->setCurrentWidget(m_mainFilePage.sheet);
    else if (m_outputPage.sheet->Tag == 2)
        m_pages->setCurrentWidget(m_manualPage.sheet);
}

void MainWindow::continueToJoin(QObject*) {
    const QString output = m_outputPage.path->text();
    if (output.isEmpty()) {
        messageDlg(QStringLiteral("Choose the ISO file first with \"Browse...\"."), MsgKind::Error,
                   MsgButtons::Ok);
        return;
    }
    const OutputDecision& decision = m_plan.chooseOutput(inputs(), toNativePath(output)).output;
    // Asked before the overwrite question: saying Yes there would delete a file the join still needs.
    if (decision.inputIsOutput) {
        messageDlg(QStringLiteral("The ISO file is one of the files to join :\r\n") +
                       fromNativePath(inputs().files()[*decision.inputIsOutput]) +
                       QStringLiteral("\r\nChoose another ISO file with \"Browse...\"."),
                   MsgKind::Error, MsgButtons::Ok);
        return;
    }
    // Yes deletes nothing: the old file stays whole until the new one is complete and renamed over it, so
    // Back, No below, a cancel or a failure all leave it as it was.
    const bool exists = decision.has(OutputProblem::Exists);
    if (exists && messageDlg(QStringLiteral("File already exists !\r\nOverwrite ?"), MsgKind::Warning,
                             MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    // The old file is still there until the end, so it gives no space back.
    if (decision.spaceLooksShort() &&
        messageDlg(
            QStringLiteral("Warning !\r\nDisk empty space doesn't seem to be enough !\r\nContinue anyway ?"),
            MsgKind::Error, MsgButtons::YesNo) == MsgAnswer::No)
        return;
    m_replaceAllowed = exists;
    m_bannerTitle->setText(QStringLiteral("Generation of the ISO"));
    m_pages->setCurrentWidget(m_joinPage.sheet);
}

void MainWindow::backToOutput(QObject*) {
    // The page just before the join page, which is the save page.
    if (m_pages->currentIndex() > 0)
        m_pages->setCurrentIndex(m_pages->currentIndex() - 1);
}

} // namespace velkor
