// The automatic road: page moves, the choice of the Global Image file, the save page and its checks, and
// the requests handed to the desktop.
#include "Main/DesktopOpener.h"
#include "Main/HelpDocument.h"
#include "Main/HelpViewer.h"
#include "Main/MakerInfo.h"
#include "Main/MessageBox.h"
#include "Main/NativePath.h"
#include "Main/TFMain.h"
#include "core/base/path_names.h"
#include "core/base/text_format.h"
#include "core/plan/join_plan.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QStackedWidget>
#include <algorithm>
#include <unistd.h>

namespace velkor {

namespace {

// The warning at the choice of the main file, for an image that is not joined unasked.
QString shortImageWarning(const ImageVerdict& image) {
    const std::string separator = QLocale::system().groupSeparator().toStdString();
    if (image.state == Completeness::CannotCheck)
        return QStringLiteral(
                   "The parts found could not be checked:\r\n%1\r\nWhether the ISO would be complete "
                   "cannot be told.")
            .arg(QString::fromStdString(image.reason));
    QString consequence = QString::fromStdString(verdictConsequence(image, "parts"));
    consequence[0] = consequence[0].toUpper();
    return QStringLiteral("The parts found hold %1:\r\n%2.\r\n%3: the ISO would not be complete.")
        .arg(QString::fromStdString(byteCountText(image.heldBytes, separator)),
             QString::fromStdString(verdictText(image, separator)), consequence);
}

} // namespace

void TFMain::Label15Click(QObject*) {
    Label14->setText(QStringLiteral("Choice of the GI files"));
    PageControl1->setCurrentWidget(TSChooseGiFile);
}

// Browsers on this system cannot show the .mht archive, so the desktop gets its page as plain HTML; where
// no program opens that either, Velkor shows the page itself.
void TFMain::Label17Click(QObject*) {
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

void TFMain::Label32Click(QObject* sender) {
    if (auto* label = qobject_cast<LinkLabel*>(sender)) {
        const QUrl address(label->hint);
        openOnDesktop(address, this, [address] { showAddressToCopy(address); });
    }
}

void TFMain::donnateToMe(QObject*) {
    const QUrl address(QString::fromUtf8(maker::WebAddress));
    openOnDesktop(address, this, [address] { showAddressToCopy(address); });
}

void TFMain::Button1Click(QObject*) {
    OpenDialog1.multiSelect = false;
    if (!OpenDialog1.execute(this))
        return;
    chooseGiFile(OpenDialog1.fileName);
}

void TFMain::chooseGiFile(const QString& chosen) {
    InputFiles.clear();
    InputFileStamps.clear();
    Edit1->setText(chosen);
    Label19->setText(QStringLiteral("File Name : ") + fromNativePath(fileNameOf(toNativePath(chosen))));

    FoundParts parts = findParts(toNativePath(chosen));
    const std::size_t count = parts.set.partCount();
    InputFiles = std::move(parts.set.files);
    InputFileStamps = std::move(parts.set.stamps);
    TotalSize = parts.set.totalSize;
    // Every part found is joined; the 8-bit field only says "255 or more", the texts use the real count.
    PartCount = static_cast<std::uint8_t>(std::min<std::size_t>(count, 255));

    Label1->setText(QString::fromStdString(partCountText(count)));
    Label2->setText(QString::fromStdString(validityText(count)));
    Label5->setText(
        QString::fromStdString(totalSizeText(TotalSize, QLocale::system().groupSeparator().toStdString())));
    Label1->show();
    Label2->show();
    Label19->show();
    Panel2->show();
    Label5->setVisible(count > 0);
    Label20->setVisible(count > 0);
    if (count > 0)
        Label20->setFocus(Qt::OtherFocusReason);
    showMainFileHint(chosen, count);

    // The set ends at the first missing number; say so when later parts exist, or the ISO comes out short.
    if (parts.gap())
        messageDlg(QStringLiteral("The part \"%1\" is missing, but \"%2\" exists.\r\nOnly the parts before "
                                  "the missing one would be joined, and the ISO would be incomplete.")
                       .arg(fromNativePath(fileNameOf(*parts.missingPart)),
                            fromNativePath(fileNameOf(*parts.beyondGap))),
                   MsgKind::Warning, MsgButtons::Ok);
    // Numbering cannot show that the last parts are missing; the image's own structures can. One warning
    // is enough when a gap has already been pointed out; a check that cannot run is said too.
    else if (const ImageVerdict image = judgeInputs(InputFiles, TotalSize); !joinsUnasked(image))
        messageDlg(shortImageWarning(image), MsgKind::Warning, MsgButtons::Ok);
}

void TFMain::Button2Click(QObject*) {
    TSSave->Tag = 1;
    Edit2->setText(fromNativePath(defaultOutputPath(toNativePath(Edit1->text()))));
    Label14->setText(QStringLiteral("Choice of the ISO file"));
    PageControl1->setCurrentWidget(TSSave);
}

void TFMain::Button3Click(QObject*) {
    if (!SaveDialog1.execute(this))
        return;
    // Kept in the dialog too, so that it offers the completed name next time.
    SaveDialog1.fileName = fromNativePath(withIsoExtension(toNativePath(SaveDialog1.fileName)));
    Edit2->setText(SaveDialog1.fileName);
    Label22->setFocus(Qt::OtherFocusReason);
}

void TFMain::Button4Click(QObject*) {
    if (TSSave->Tag == 1)
        PageControl1->setCurrentWidget(TSChooseGiFile);
    else if (TSSave->Tag == 2)
        PageControl1->setCurrentWidget(TSManualChoose);
}

void TFMain::Button5Click(QObject*) {
    const QString output = Edit2->text();
    if (output.isEmpty()) {
        messageDlg(QStringLiteral("Choose the ISO file first with \"Browse...\"."), MsgKind::Error,
                   MsgButtons::Ok);
        return;
    }
    const OutputDecision decision = decideOutput(InputFiles, TotalSize, toNativePath(output));
    // Asked before the overwrite question: saying Yes there would delete a file the join still needs.
    if (decision.inputIsOutput) {
        messageDlg(QStringLiteral("The ISO file is one of the files to join :\r\n") +
                       fromNativePath(InputFiles[*decision.inputIsOutput]) +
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
    Label14->setText(QStringLiteral("Generation of the ISO"));
    PageControl1->setCurrentWidget(TSFinalwork);
}

void TFMain::Button7Click(QObject*) {
    // The page just before the join page, which is the save page.
    if (PageControl1->currentIndex() > 0)
        PageControl1->setCurrentIndex(PageControl1->currentIndex() - 1);
}

} // namespace velkor
