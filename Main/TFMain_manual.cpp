// The manual road: the list of files to join, built, ordered and measured by hand. InputFiles and
// TotalSize are the list itself; ListBox1 shows the same entries, in the same order, by file name.
#include "Main/MessageBox.h"
#include "Main/NativePath.h"
#include "Main/TFMain.h"
#include "core/base/path_names.h"
#include "core/base/text_format.h"
#include "core/sets/input_list.h"

#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QStackedWidget>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velkor {

namespace {

QString totalText(std::int64_t totalSize) {
    return QString::fromStdString(manualTotalText(totalSize));
}

// Paths are the same entry when equal ignoring letter case, as the user's locale has it.
bool sameEntry(std::string_view a, std::string_view b) {
    return QString::compare(fromNativePath(std::string(a)), fromNativePath(std::string(b)),
                            Qt::CaseInsensitive) == 0;
}

std::optional<int> selectedRow(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return list->row(selected.front());
}

// Moves an entry of the list and selects it where it lands; InputFiles follows through the model's report of
// the move, as it does after a drag.
void moveEntry(QListWidget* list, std::size_t from, std::size_t to) {
    const int fromRow = static_cast<int>(from);
    const int toRow = static_cast<int>(to);
    list->model()->moveRow(QModelIndex(), fromRow, QModelIndex(), toRow > fromRow ? toRow + 1 : toRow);
    list->setCurrentRow(toRow, QItemSelectionModel::ClearAndSelect);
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

void TFMain::Label16Click(QObject*) {
    InputFiles.clear();
    InputFileStamps.clear();
    ListBox1->clear();
    TotalSize = 0;
    Label34->setText(QString::fromLatin1(InitialTotalText));
    Label14->setText(QStringLiteral("Manual choice of the files to concatenate"));
    PageControl1->setCurrentWidget(TSManualChoose);
}

void TFMain::Label6Click(QObject*) {
    MultiSelectScope multiSelect(OpenDialog1);
    if (!OpenDialog1.execute(this))
        return;
    addInputFiles(OpenDialog1.files);
}

void TFMain::addInputFiles(const QStringList& files) {
    // The dialog and a drop hand files over by name: the parts of a Global Image set would come as (11),
    // (110), (111), (12)... and join into a scrambled image. They are put in number order instead; other
    // files keep the order they came in.
    std::vector<std::string> paths;
    for (const QString& chosen : files)
        paths.push_back(toNativePath(chosen));
    for (const std::string& path : addingOrder(std::move(paths))) {
        const auto duplicate = findDuplicate(InputFiles, path, sameEntry);
        if (duplicate && messageDlg(fromNativePath(duplicateQuestion(InputFiles[*duplicate])),
                                    MsgKind::Warning, MsgButtons::YesNo) != MsgAnswer::Yes)
            continue;
        ListBox1->addItem(fromNativePath(fileNameOf(path)));
        // Measured now and never again: a file that is missing adds -1, and the join refuses it later.
        appendInput(InputFiles, InputFileStamps, TotalSize, path);
        Label34->setText(totalText(TotalSize));
    }
}

void TFMain::Label7Click(QObject*) {
    const std::optional<int> row = selectedRow(ListBox1);
    if (!row)
        return;
    removeInput(InputFiles, InputFileStamps, TotalSize, static_cast<std::size_t>(*row));
    Label34->setText(totalText(TotalSize));
    delete ListBox1->takeItem(*row);
    // The list would otherwise move the selection to the next entry, and a second click would remove it.
    ListBox1->clearSelection();
    ListBox1->setCurrentRow(-1);
}

void TFMain::Label8Click(QObject*) {
    const std::optional<int> row = selectedRow(ListBox1);
    if (!row)
        return;
    const auto from = static_cast<std::size_t>(*row);
    if (const std::size_t to = raisedIndex(from, InputFiles.size()); to != from)
        moveEntry(ListBox1, from, to);
}

void TFMain::Label9Click(QObject*) {
    const std::optional<int> row = selectedRow(ListBox1);
    if (!row)
        return;
    const auto from = static_cast<std::size_t>(*row);
    if (const std::size_t to = loweredIndex(from, InputFiles.size()); to != from)
        moveEntry(ListBox1, from, to);
}

void TFMain::Label10Click(QObject*) {
    if (ListBox1->count() > 1) {
        // The list as the user leaves it: parts of one set moved out of number order by hand are joined
        // only when the user says so.
        if (const auto outOfOrder = partsOutOfOrder(InputFiles);
            outOfOrder && messageDlg(fromNativePath(partsOutOfOrderQuestion(InputFiles, *outOfOrder)),
                                     MsgKind::Warning, MsgButtons::YesNo) != MsgAnswer::Yes)
            return;
        TSSave->Tag = 2;
        Label14->setText(QStringLiteral("Choice of the ISO file"));
        PageControl1->setCurrentWidget(TSSave);
        return;
    }
    messageDlg(QStringLiteral("You must add at least two files !"), MsgKind::Error, MsgButtons::Ok);
}

void TFMain::Label33Click(QObject*) {
    PageControl1->setCurrentWidget(TSMainMenu);
}

void TFMain::connectManualList() {
    // Entries are dragged to a new place inside the list; files from outside are taken by eventFilter.
    ListBox1->setDragEnabled(true);
    ListBox1->setDragDropMode(QAbstractItemView::InternalMove);
    ListBox1->setDefaultDropAction(Qt::MoveAction);
    ListBox1->installEventFilter(this);
    ListBox1->viewport()->installEventFilter(this);
    connect(ListBox1->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int first, int last, const QModelIndex&, int before) {
                runGuarded([&] { followListMove(first, last, before); });
            });
}

void TFMain::followListMove(int first, int last, int before) {
    // The entries first..last now stand where entry `before` stood, counted before the move.
    const int count = last - first + 1;
    for (int i = 0; i < count; ++i) {
        const int from = before > last ? first : first + i;
        const int to = before > last ? before - 1 : before + i;
        if (!moveInputTo(InputFiles, InputFileStamps, static_cast<std::size_t>(from),
                         static_cast<std::size_t>(to)))
            throw std::logic_error("The files to join no longer match the list shown.");
    }
}

bool TFMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
        if (LinkLabel* link = linkForKey(*static_cast<QKeyEvent*>(event), Label7, Label8, Label9)) {
            // The same click as the mouse gives, so the same handler and guard run.
            emit link->clicked();
            return true;
        }
    }
    // A drag inside the list is the list's own; files from elsewhere are handled as on the rest of the page.
    if (watched == ListBox1->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            if (static_cast<QDropEvent*>(event)->source() == ListBox1)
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
