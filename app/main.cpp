#include "Main/WindowLoop.h"

#include <QApplication>
#include <QIcon>

int main(int, char** argv) {
    // The program takes no arguments: Qt gets the program's name only, so nothing typed after it is read.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(qtArgc, qtArgv);
    // The name the desktop shows; it is not appended to the window captions, which stay as they are.
    QApplication::setApplicationName(QStringLiteral("Velkor 2.0"));
    // Lets the desktop match the window with its menu entry and icon (Wayland goes by this name alone).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Velkor"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.example.Velkor")));
    return velkor::runWindowLoop();
}
