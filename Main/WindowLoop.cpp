#include "Main/WindowLoop.h"

#include "Main/MainWindow.h"
#include "Main/MessageBox.h"

#include <QTimer>

namespace velkor {

int runWindowLoop(const QString& mainFile) {
    bool again = false;
    bool first = true;
    do {
        auto window = std::make_unique<MainWindow>();
        // Once the window is on screen, so that a warning about the file has a window to stand over.
        if (first && !mainFile.isEmpty())
            QTimer::singleShot(0, window.get(), [w = window.get(), mainFile] {
                runGuarded([&] { w->openMainFile(mainFile); });
            });
        first = false;
        window->exec();
        if (window->windowState() & Qt::WindowMinimized)
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        again = window->wantsFreshWindow();
        // Deleting the window writes the settings file that the next window reads.
        window.reset();
    } while (again);
    // No main window was ever made, so there is no event loop left to run.
    return 0;
}

} // namespace velkor
