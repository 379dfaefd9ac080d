// The window opened on a file: `velkor FILE.gi` from the shell or the desktop, and the hint that names the
// main file when a data part was chosen or dropped in its place.
#include "Main/NativePath.h"
#include "Main/TFMain.h"
#include "core/base/path_names.h"
#include "core/sets/gi_parts.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QStackedWidget>

namespace velkor {

void TFMain::openMainFile(const QString& path) {
    Label15Click(nullptr);
    // Kept as if chosen in the dialog, which then opens where it came from.
    OpenDialog1.files = QStringList{path};
    OpenDialog1.fileName = path;
    chooseGiFile(path);
}

void TFMain::showMainFileHint(const QString& chosen, std::size_t partCount) {
    const auto mainFile = partCount == 0 ? mainFileOfPart(toNativePath(chosen)) : std::nullopt;
    MainFileHint->setVisible(mainFile.has_value());
    if (!mainFile)
        return;
    MainFileHint->hint = fromNativePath(*mainFile);
    // The results above keep their texts; this line says what to choose instead, on one line of the page.
    const QString lead = QStringLiteral("This is a data part. Choose its main file: ");
    const QFontMetrics metrics(MainFileHint->font());
    const int room = TSChooseGiFile->width() - MainFileHint->x() - 12 - metrics.horizontalAdvance(lead);
    MainFileHint->setText(lead + metrics.elidedText(fromNativePath(fileNameOf(*mainFile)), Qt::ElideMiddle,
                                                    std::max(room, 40)));
    MainFileHint->setToolTip(MainFileHint->hint);
    MainFileHint->setAccessibleDescription(MainFileHint->hint);
    MainFileHint->setFocus(Qt::OtherFocusReason);
}

void TFMain::MainFileHintClick(QObject*) {
    const QString mainFile = MainFileHint->hint;
    OpenDialog1.files = QStringList{mainFile};
    OpenDialog1.fileName = mainFile;
    chooseGiFile(mainFile);
}

} // namespace velkor
