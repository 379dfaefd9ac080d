/*
 * Runs open and save dialogs and keeps the answer in the FileDialog that was asked. The execute
 * method turns to the installed answerer if there is one, otherwise to Qt's own dialog; both give
 * back paths or nothing. Only a non-empty answer changes the stored fields, so cancelling keeps
 * the earlier choice.
 */
#include "Main/FileDialogs.h"

#include "Main/NativePath.h"
#include "core/base/path_names.h"

#include <QFileDialog>

namespace velkor {

namespace {

FileDialogAnswerer& answerer() {
    static FileDialogAnswerer instance;
    return instance;
}

std::optional<QStringList> runRealDialog(QWidget* parent, const FileDialog& dialog) {
    QFileDialog box(parent);
    box.setOption(QFileDialog::DontUseNativeDialog);
    // The filters show their names only, as the names already carry their patterns.
    box.setOption(QFileDialog::HideNameFilterDetails);
    box.setNameFilter(dialog.filter);
    if (dialog.kind == FileDialog::Kind::Save) {
        box.setAcceptMode(QFileDialog::AcceptSave);
        // The window asks about overwriting and completes the extension itself.
        box.setOption(QFileDialog::DontConfirmOverwrite);
        box.setFileMode(QFileDialog::AnyFile);
    } else {
        box.setAcceptMode(QFileDialog::AcceptOpen);
        // Opening a single file also accepts a name that does not exist, so the caller has to cope
        // with that.
        box.setFileMode(dialog.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
    }
    if (!dialog.initialDir.isEmpty())
        box.setDirectory(dialog.initialDir);
    // Comes after setDirectory because a full path here also moves the dialog to that file's
    // folder, so the last choice outweighs initialDir.
    if (!dialog.fileName.isEmpty())
        box.selectFile(dialog.fileName);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return std::nullopt;
    return box.selectedFiles();
}

} // namespace

void setFileDialogAnswerer(FileDialogAnswerer newAnswerer) {
    answerer() = std::move(newAnswerer);
}

bool FileDialog::execute(QWidget* parent) {
    const std::optional<QStringList> chosen = answerer() ? answerer()(*this) : runRealDialog(parent, *this);
    if (!chosen || chosen->isEmpty())
        return false;
    files = *chosen;
    fileName = files.front();
    return true;
}

QString FileDialog::folderOfFileName() const {
    // folderOf is given the native form, hence the conversion there and back.
    return fromNativePath(folderOf(toNativePath(fileName)));
}

} // namespace velkor
