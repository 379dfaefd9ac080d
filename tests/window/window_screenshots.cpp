// Renders the window's six pages, and the join page's later looks, to PNG files in the folder given.
#include "Main/TFMain.h"
#include "core/settings.h"

#include <QApplication>
#include <QDir>
#include <QStackedWidget>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3 || QByteArray(argv[1]) != "--screenshots") {
        std::fprintf(stderr, "usage: window_screenshots --screenshots DIR\n");
        return 2;
    }
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkor 2.0"));
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "%s: cannot create the folder\n", argv[2]);
        return 1;
    }
    // The settings file goes with the pictures, not beside the tool.
    velkor::TFMain::setProgramFolder(folder.absolutePath());
    int failures = 0;
    {
        velkor::TFMain window;
        window.FormCloseAssigned = false;
        window.show();
        for (int page = 0; page < window.PageControl1->count(); ++page) {
            window.PageControl1->setCurrentIndex(page);
            QWidget* sheet = window.PageControl1->widget(page);
            if (page == 2) {
                // The results are shown once a main file was chosen.
                for (QWidget* w :
                     std::initializer_list<QWidget*>{window.Panel2, window.Label19, window.Label2,
                                                     window.Label1, window.Label5, window.Label20})
                    w->show();
            }
            const QString name =
                folder.filePath(QStringLiteral("%1-%2.png").arg(page).arg(sheet->objectName()));
            if (!window.grab().save(name)) {
                std::fprintf(stderr, "%s: cannot write the picture\n", qPrintable(name));
                ++failures;
            }
        }
        window.close();
    }
    QFile::remove(folder.filePath(QString::fromLatin1(velkor::SettingsFileName)));
    return failures == 0 ? 0 : 1;
}
