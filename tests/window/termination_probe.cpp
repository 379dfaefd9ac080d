// Started by the termination tests: writes the help page as the help link does, prints its path, then runs
// the window as the program does, with the program's signal handling, until a signal ends it.
// Usage: termination_probe HELP.mht PROGRAM_FOLDER
#include "Main/HelpDocument.h"
#include "Main/MainWindow.h"
#include "Main/TerminationSignals.h"
#include "Main/WindowLoop.h"

#include <QApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: termination_probe HELP.mht PROGRAM_FOLDER\n", stderr);
        return 2;
    }
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    velkor::cleanUpOnTerminationSignals();
    // The settings file goes to the test's folder, not beside this program.
    velkor::MainWindow::setProgramFolder(QFile::decodeName(argv[2]));
    velkor::HelpDocument help;
    if (const auto failure = velkor::loadHelpDocument(QFile::decodeName(argv[1]), help)) {
        std::fprintf(stderr, "%s\n", failure->toLocal8Bit().constData());
        return 3;
    }
    const QString page = velkor::writeHelpPage(help);
    if (page.isEmpty()) {
        std::fputs("the help page could not be written\n", stderr);
        return 4;
    }
    std::printf("%s\n", QFile::encodeName(page).constData());
    std::fflush(stdout);
    return velkor::runWindowLoop();
}
