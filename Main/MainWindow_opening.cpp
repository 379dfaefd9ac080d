// The window opened on a file: `velkor FILE.gi` from the shell or the desktop, and the hint that names the
// main file when a data part was chosen or dropped in its place.
#include "Main/MainWindow.h"
#include "Main/NativePath.h"
#include "core/base/path_names.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QStackedWidget>

namespace velkor {

void MainWindow::openMainFile(const QString& path) {
    chooseAutomaticRoad(nullptr);
    // Kept as if chosen in the dialog, which then opens where it came from.
    m_openDialog.files = QStringList{path};
    m_openDialog.fileName = path;
    chooseMainFile(path);
}

void MainWindow::showMainFileHint(const JoinPlan& plan) {
    const auto mainFile = plan.parts ? plan.parts->mainFileOfDataPart : std::nullopt;
    m_mainFilePage.mainFileHint->setVisible(mainFile.has_value());
    if (!mainFile)
        return;
    m_mainFilePage.mainFileHint->hint = fromNativePath(*mainFile);
    // The results above keep their texts; this line says what to choose instead, on one line of the page.
    const QString lead = QStringLiteral("This is a data part. Choose its main file: ");
    const QFontMetrics metrics(m_mainFilePage.mainFileHint->font());
    const int room = m_mainFilePage.sheet->width() - m_mainFilePage.mainFileHint->x() - 12 -
                     metrics.horizontalAdvance(lead);
    m_mainFilePage.mainFileHint->setText(lead + metrics.elidedText(fromNativePath(fileNameOf(*mainFile)),
                                                                   Qt::ElideMiddle, std::max(room, 40)));
    m_mainFilePage.mainFileHint->setToolTip(m_mainFilePage.mainFileHint->hint);
    m_mainFilePage.mainFileHint->setAccessibleDescription(m_mainFilePage.mainFileHint->hint);
    m_mainFilePage.mainFileHint->setFocus(Qt::OtherFocusReason);
}

void MainWindow::chooseHintedMainFile(QObject*) {
    const QString mainFile = m_mainFilePage.mainFileHint->hint;
    m_openDialog.files = QStringList{mainFile};
    m_openDialog.fileName = mainFile;
    chooseMainFile(mainFile);
}

} // namespace velkor
