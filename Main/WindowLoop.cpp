#include "Main/WindowLoop.h"

#include "Main/TFMain.h"

namespace velkor {

int runWindowLoop() {
    int tag = 0;
    do {
        auto window = std::make_unique<TFMain>();
        window->exec();
        if (window->windowState() & Qt::WindowMinimized)
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        tag = window->Tag;
        // Deleting the window writes the settings file that the next window reads.
        window.reset();
    } while (tag == 2);
    // No main window was ever made, so there is no event loop left to run.
    return 0;
}

} // namespace velkor
