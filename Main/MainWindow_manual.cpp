// The manual road: the list of files to join, built, ordered and measured by hand. m_inputs is the list
// itself, which m_manualPage.partsList shows by file name.
#include "Main/MainWindow.h"
#include "Main/MessageBox.h"
#include "Main/NativePath.h"
#include "Main/Wording.h"
#include "core/base/path_names.h"
#include "core/base/text_format.h"
#include "core/sets/input_list.h"

#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QStackedWidget>
#include <optional>
#include <utility>

namespace velkor {

namespace {

QString totalText(std::int64_t totalSize) {
    return QString::fromStdString(manualTotalText(totalSize));
}

std::optional<int> selectedRow(const QListView* list) {
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.front().row();
}

// Moves the selected entry one place (`step` says where to) and selects it where it lands, as a drag
// leaves it.
void moveSelectedEntry(InputListModel* inputs, QListView* list,
                       std::size_t (*step)(std::size_t index, std::size_t count)) {
    const std::optional<int> row = selectedRow(list);
    if (!row)
        return;
    const auto from = static_cast<std::size_t>(*row);
    const std::size_t to = step(from, static_cast<std::size_t>(inputs->rowCount()));
    if (to == from)
        return;
    const int toRow = static_cast<int>(to);
    inputs->moveTo(*row, toRow);
    list->selectionModel()->setCurrentIndex(inputs->index(toRow), QItemSelectionModel::ClearAndSelect);
}

// The link a key of the manual list stands for: Delete removes, Ctrl+Up raises, Ctrl+Down lowers.
LinkLabel* linkForKey(const QKeyEvent& key, LinkLabel* remove, LinkLabel* raise, LinkLabel* lower) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (key.key() == Qt::Key_Delete && modifiers == Qt::NoModifier)
        return remove;
    if (modifiers == Qt::ControlModifier && key.key() == Qt::Key_Up)
        return raise;
    if (modifiers == Qt::ControlModifier && key.key() == Qt::Key_Down)
        return lower;
    return nullptr;
}

// The multiple selection of "Add Files..." must not leak into the automatic road's "Browse...".
class MultiSelectScope final {
public:
    explicit MultiSelectScope(FileDialog& dialog) : m_dialog(dialog) { m_dialog.multiSelect = true; }
    ~MultiSelectScope() { m_dialog.multiSelect = false; }
    MultiSelectScope(const MultiSelectScope&) = delete;
    MultiSelectScope& operator=(const MultiSelectScope&) = delete;

private:
    FileDialog& m_dialog;
};

} // namespace

void MainWindow::chooseManualRoad(QObject*) {
    m_inputs->reset({});
    m_plan.reset();
    m_manualPage.totalLabel->setText(QString::fromLatin1(InitialTotalText));
    m_bannerTitle->setText(QStringLiteral("Manual choice of the files to concatenate"));
    m_pages->setCurrentWidget(m_manualPage.sheet);
}

void MainWindow::browseFilesToAdd(QObject*) {
    MultiSelectScope multiSelect(m_openDialog);
    if (!m_openDialog.execute(this))
        return;
    addFiles(m_openDialog.files);
}

void MainWindow::addFiles(const QStringList& files) {
    // The dialog and a drop hand files over by name: the parts of a Global Image set would come as (11),
    // (110), (111), (12)... and join into a scrambled image. They are put in number order instead; other
    // files keep the order they came in.
    std::vector<std::string> paths;
    for (const QString& chosen : files)
        paths.push_back(toNativePath(chosen));
    for (const std::string& path : addingOrder(std::move(paths))) {
        // The same file, however it is reached; names differing only in case are two files here.
        const auto duplicate = findDuplicate(inputs().files(), path);
        if (duplicate && messageDlg(fromNativePath(duplicateQuestion(inputs().files()[*duplicate])),
                                    MsgKind::Warning, MsgButtons::YesNo) != MsgAnswer::Yes)
            continue;
        // Measured now and never again: a file that is missing adds -1, and the join refuses it later.
        m_inputs->append(path);
        m_manualPage.totalLabel->setText(totalText(inputs().totalSize()));
    }
}

void MainWindow::removeSelectedFile(QObject*) {
    const std::optional<int> row = selectedRow(m_manualPage.partsList);
    if (!row)
        return;
    m_inputs->remove(*row);
    m_manualPage.totalLabel->setText(totalText(inputs().totalSize()));
    // The list would otherwise move the selection to the next entry, and a second click would remove it.
    m_manualPage.partsList->clearSelection();
    m_manualPage.partsList->setCurrentIndex(QModelIndex());
}

void MainWindow::raiseSelectedFile(QObject*) {
    moveSelectedEntry(m_inputs, m_manualPage.partsList, &raisedIndex);
}

void MainWindow::lowerSelectedFile(QObject*) {
    moveSelectedEntry(m_inputs, m_manualPage.partsList, &loweredIndex);
}

void MainWindow::continueFromManualList(QObject*) {
    if (m_inputs->rowCount() > 1) {
        // The list as the user leaves it: parts of one set moved out of number order by hand are joined
        // only when the user says so, never by a habitual Enter.
        if (const auto outOfOrder = partsOutOfOrder(inputs().files());
            outOfOrder && messageDlg(fromNativePath(partsOutOfOrderQuestion(inputs().files(), *outOfOrder)),
                                     MsgKind::Warning, MsgButtons::YesNo, MsgDefault::No) != MsgAnswer::Yes)
            return;
        m_plan.chooseFiles(inputs());
        m_outputPage.sheet->Tag = 2;
        m_bannerTitle->setText(QStringLiteral("Choice of the ISO file"));
        m_pages->setCurrentWidget(m_outputPage.sheet);
        return;
    }
    messageDlg(QStringLiteral("You must add at least two files !"), MsgKind::Error, MsgButtons::Ok);
}

void MainWindow::backFromManualList(QObject*) {
    m_pages->setCurrentWidget(m_mainMenuPage.sheet);
}

void MainWindow::connectManualList() {
    // Entries are dragged to a new place inside the list; files from outside are taken by eventFilter.
    m_manualPage.partsList->setDragEnabled(true);
    m_manualPage.partsList->setDragDropMode(QAbstractItemView::InternalMove);
    m_manualPage.partsList->setDefaultDropAction(Qt::MoveAction);
    m_manualPage.partsList->installEventFilter(this);
    m_manualPage.partsList->viewport()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_manualPage.partsList && event->type() == QEvent::KeyPress) {
        if (LinkLabel* link = linkForKey(*static_cast<QKeyEvent*>(event), m_manualPage.removeFileLink,
                                         m_manualPage.raiseFileLink, m_manualPage.lowerFileLink)) {
            // The same click as the mouse gives, so the same handler and guard run.
            emit link->clicked();
            return true;
        }
    }
    // A drag inside the list is the list's own; files from elsewhere are handled as on the rest of the page.
    if (watched == m_manualPage.partsList->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            if (static_cast<QDropEvent*>(event)->source() == m_manualPage.partsList)
                break;
            if (event->type() == QEvent::DragEnter)
                dragEnterEvent(static_cast<QDragEnterEvent*>(event));
            else if (event->type() == QEvent::DragMove)
                dragMoveEvent(static_cast<QDragMoveEvent*>(event));
            else
                dropEvent(static_cast<QDropEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace velkor
