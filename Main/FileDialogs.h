#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace velkor {

// An open or save dialog and what it keeps for the window's life: its initial folder and the file name
// last chosen in it.
struct FileDialog final {
    enum class Kind { Open, Save };

    Kind kind = Kind::Open;
    // Qt filter text, entries separated by ";;".
    QString filter;
    QString initialDir;
    // The last file chosen in this dialog during the window's life; empty when none was.
    QString fileName;
    // Every file of the last accepted run, in the order the dialog lists them.
    QStringList files;
    bool multiSelect = false;

    // Runs the dialog. On acceptance keeps the choice in fileName and files and returns true.
    bool execute(QWidget* parent);
    // The folder part of fileName, up to and including its last '/'; empty when no file was chosen.
    QString folderOfFileName() const;
};

// Who answers a file dialog: returns the chosen paths, or nothing when the dialog is cancelled.
using FileDialogAnswerer = std::function<std::optional<QStringList>(const FileDialog&)>;

// Lets tests answer the dialogs; an empty answerer restores the real dialog.
void setFileDialogAnswerer(FileDialogAnswerer answerer);

} // namespace velkor
