// The manual road: the list of files to join, built, ordered and measured by hand. InputFiles and
// TotalSize are the list itself; ListBox1 shows the same entries, in the same order, by file name.
#include "Main/MessageBox.h"
#include "Main/NativePath.h"
#include "Main/TFMain.h"
#include "core/gi_parts.h"
#include "core/input_list.h"
#include "core/text_format.h"

#include <QFile>
#include <QListWidget>
#include <QStackedWidget>
#include <optional>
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

// Moves an entry in every list at once, so that they never disagree, and selects it where it lands.
void moveEntry(std::vector<std::string>& files, InputStamps& stamps, QListWidget* list, std::size_t from,
               std::size_t to) {
    moveInput(files, stamps, from, to);
    QListWidgetItem* item = list->takeItem(static_cast<int>(from));
    list->insertItem(static_cast<int>(to), item);
    list->setCurrentRow(static_cast<int>(to), QItemSelectionModel::ClearAndSelect);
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
    for (const QString& chosen : OpenDialog1.files) {
        const std::string path = toNativePath(chosen);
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
        moveEntry(InputFiles, InputFileStamps, ListBox1, from, to);
}

void TFMain::Label9Click(QObject*) {
    const std::optional<int> row = selectedRow(ListBox1);
    if (!row)
        return;
    const auto from = static_cast<std::size_t>(*row);
    if (const std::size_t to = loweredIndex(from, InputFiles.size()); to != from)
        moveEntry(InputFiles, InputFileStamps, ListBox1, from, to);
}

void TFMain::Label10Click(QObject*) {
    if (ListBox1->count() > 1) {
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

} // namespace velkor
