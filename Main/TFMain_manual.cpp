// The manual road: the list of files to join, built, ordered and measured by hand. InputFiles and
// TotalSize are the list itself; ListBox1 shows the same entries, in the same order, by file name.
#include "Main/MessageBox.h"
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

std::string native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
QString fromNative(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString totalText(std::int64_t totalSize) {
    return QStringLiteral("Total Size : ") + QString::fromStdString(fixedGroupsText(totalSize)) +
           QStringLiteral(" bytes");
}

std::optional<int> selectedRow(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return list->row(selected.front());
}

void selectRow(QListWidget* list, int row) {
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

// Moves an entry in both lists at once, so that they never disagree.
void swapEntries(std::vector<std::string>& files, QListWidget* list, int from, int to) {
    std::swap(files[static_cast<std::size_t>(from)], files[static_cast<std::size_t>(to)]);
    QListWidgetItem* item = list->takeItem(from);
    list->insertItem(to, item);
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
    ListBox1->clear();
    TotalSize = 0;
    Label34->setText(QString::fromLatin1(InputList::InitialTotalText));
    Label14->setText(QStringLiteral("Manual choice of the files to concatenate"));
    PageControl1->setCurrentWidget(TSManualChoose);
}

void TFMain::Label6Click(QObject*) {
    MultiSelectScope multiSelect(OpenDialog1);
    if (!OpenDialog1.execute(this))
        return;
    for (const QString& chosen : OpenDialog1.files) {
        const auto duplicate =
            std::find_if(InputFiles.begin(), InputFiles.end(), [&](const std::string& entry) {
                return QString::compare(fromNative(entry), chosen, Qt::CaseInsensitive) == 0;
            });
        if (duplicate != InputFiles.end() &&
            messageDlg(fromNative(duplicateQuestion(*duplicate)), MsgKind::Warning, MsgButtons::YesNo) !=
                MsgAnswer::Yes)
            continue;
        const std::string path = native(chosen);
        ListBox1->addItem(fromNative(fileNameOf(path)));
        InputFiles.push_back(path);
        // Measured now and never again: a file that is missing adds -1, and the join refuses it later.
        TotalSize += ProbeFileSize(path);
        Label34->setText(totalText(TotalSize));
    }
}

void TFMain::Label7Click(QObject*) {
    const std::optional<int> row = selectedRow(ListBox1);
    if (!row)
        return;
    const auto index = static_cast<std::size_t>(*row);
    TotalSize -= ProbeFileSize(InputFiles[index]);
    Label34->setText(totalText(TotalSize));
    delete ListBox1->takeItem(*row);
    InputFiles.erase(InputFiles.begin() + *row);
    // The list would otherwise move the selection to the next entry, and a second click would remove it.
    ListBox1->clearSelection();
    ListBox1->setCurrentRow(-1);
}

void TFMain::Label8Click(QObject*) {
    const std::optional<int> row = selectedRow(ListBox1);
    if (!row || *row == 0)
        return;
    swapEntries(InputFiles, ListBox1, *row, *row - 1);
    selectRow(ListBox1, *row - 1);
}

void TFMain::Label9Click(QObject*) {
    const std::optional<int> row = selectedRow(ListBox1);
    if (!row || *row + 1 >= ListBox1->count())
        return;
    swapEntries(InputFiles, ListBox1, *row, *row + 1);
    selectRow(ListBox1, *row + 1);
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
