// Files dropped on the window: the main file on its page, files to join on the manual page. A drop does
// what choosing the same files in the dialog does.
#include "Main/MainWindow.h"
#include "Main/MessageBox.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QStackedWidget>
#include <QUrl>

namespace velkor {

namespace {

// Files are always copied in: a source told they were moved may delete them.
Qt::DropAction takenAction(const QDropEvent& event) {
    if (event.possibleActions() & Qt::CopyAction)
        return Qt::CopyAction;
    if (event.possibleActions() & Qt::LinkAction)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// Accepts a drag or a drop the window takes; refusing leaves the pointer showing that nothing would happen.
bool acceptIfTaken(QDropEvent& event, bool taken) {
    const Qt::DropAction action = takenAction(event);
    if (!taken || action == Qt::IgnoreAction) {
        event.ignore();
        return false;
    }
    event.setDropAction(action);
    event.accept();
    return true;
}

} // namespace

std::optional<QStringList> MainWindow::droppedFiles(const QMimeData* data) const {
    QWidget* page = m_pages->currentWidget();
    if ((page != m_mainFilePage.sheet && page != m_manualPage.sheet) || !m_pages->isEnabled() ||
        data == nullptr || !data->hasUrls())
        return std::nullopt;
    QStringList files;
    // One folder, web address or missing file refuses the whole drop, so a drop is taken whole or not at all.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
            return std::nullopt;
        files << url.toLocalFile();
    }
    // "Browse..." chooses one main file.
    if (files.isEmpty() || (page == m_mainFilePage.sheet && files.size() != 1))
        return std::nullopt;
    return files;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    acceptIfTaken(*event, droppedFiles(event->mimeData()).has_value());
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    acceptIfTaken(*event, droppedFiles(event->mimeData()).has_value());
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::optional<QStringList> files = droppedFiles(event->mimeData());
    if (!acceptIfTaken(*event, files.has_value()))
        return;
    // Handled once the drop has returned: a question or warning it raises must not hold the program the
    // files came from in the middle of its drag.
    QWidget* page = m_pages->currentWidget();
    QMetaObject::invokeMethod(
        this, [this, page, files = *files] { runGuarded([&] { takeDroppedFiles(page, files); }); },
        Qt::QueuedConnection);
}

void MainWindow::takeDroppedFiles(QWidget* page, const QStringList& files) {
    if (page != m_pages->currentWidget())
        return;
    // Kept as if chosen in the dialog, which then opens where they came from.
    m_openDialog.files = files;
    m_openDialog.fileName = files.front();
    if (page == m_mainFilePage.sheet)
        chooseMainFile(files.front());
    else
        addFiles(files);
}

} // namespace velkor
