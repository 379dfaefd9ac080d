#include "Main/TerminationSignals.h"
#include "Main/WindowLoop.h"
#include "core/base/about.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const HelpText = R"(Usage: velkor [FILE.gi | MEMBER]
Open the Velkor window, a wizard that joins the data parts of a split Global
Image disc image (FILE.gi, with "FILE (11).gi", "FILE (12).gi" ... beside it)
into one ISO file, or any files put in order by hand.

  FILE.gi     open the window on the choice of the main file, with FILE.gi
                chosen and its parts counted
  MEMBER      the same with any member of a split set (disc.iso.001,
                disc.iso.aa, disc.part1.iso ...): its set is found and counted
  -h, --help  show this help and exit
  --version   show the version and the licence and exit

The window needs a desktop session; velkor-join(1) does the same join on the
command line.
)";

// Qt ends the process with abort() when no display can be reached, which leaves a core dump and a
// page of advice; until the window system is up, its messages are held and a fatal one ends us in one
// line.
QtMessageHandler defaultHandler = nullptr;
bool windowSystemUp = false;

void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (windowSystemUp) {
        defaultHandler(type, context, text);
        return;
    }
    if (type != QtFatalMsg)
        return;
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty() && wayland.isEmpty())
        std::fprintf(stderr, "velkor: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
                             "unset); velkor-join works without one\n");
    else
        std::fprintf(stderr,
                     "velkor: cannot open the window on display \"%s\"; velkor-join works without "
                     "one\n",
                     (display.isEmpty() ? wayland : display).constData());
    std::_Exit(1);
}

int usageError(const char* text) {
    std::fprintf(stderr, "velkor: %s\nRun with --help for more information.\n", text);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QString mainFile;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            std::fputs(HelpText, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argument, "--version") == 0) {
            std::fputs(velkor::versionText("velkor").c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argument, "--") == 0 && i + 1 < argc)
            argument = argv[++i];
        else if (argument[0] == '-' && argument[1] != '\0')
            return usageError((std::string("unknown option ") + argument).c_str());
        if (!mainFile.isEmpty() || i + 1 < argc)
            return usageError("give one FILE.gi or MEMBER at most");
        if (argument[0] == '\0')
            return usageError("the file name is empty");
        mainFile = QFileInfo(QString::fromLocal8Bit(argument)).absoluteFilePath();
    }

    // Qt gets the program's name only: what is typed after it is ours.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    defaultHandler = qInstallMessageHandler(startupMessages);
    QApplication app(qtArgc, qtArgv);
    windowSystemUp = true;
    velkor::cleanUpOnTerminationSignals();
    // The name the desktop shows; it is not appended to the window captions, which stay as they are.
    QApplication::setApplicationName(QStringLiteral("Velkor 2.0"));
    // Lets the desktop match the window with its menu entry and icon (Wayland goes by this name alone).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Velkor"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.example.Velkor")));
    return velkor::runWindowLoop(mainFile);
}
