#include "Main/DesktopOpener.h"

#include "Main/MessageBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

namespace velkor {

namespace {

DesktopRequestReceiver& receiver() {
    static DesktopRequestReceiver instance;
    return instance;
}

// QDesktopServices::openUrl only says whether xdg-open could be started, not whether it found a program;
// its exit code says that (non-zero when there is none), so it is started here and watched.
void openWithXdgOpen(const QUrl& url, QObject* context, std::function<void()> cannotOpen) {
    auto* opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    opener->setStandardInputFile(QProcess::nullDevice());
    // Its messages go where ours go; a pipe nobody reads could stall a browser it runs in the foreground.
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    QObject::connect(opener, &QProcess::finished, context,
                     [cannotOpen](int exitCode, QProcess::ExitStatus status) {
                         if (exitCode != 0 || status != QProcess::NormalExit)
                             cannotOpen();
                     });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::errorOccurred, context,
                     [url, cannotOpen](QProcess::ProcessError error) {
                         // Without xdg-open Qt may still reach the desktop another way, a portal for one.
                         if (error == QProcess::FailedToStart && !QDesktopServices::openUrl(url))
                             cannotOpen();
                     });
    opener->start();
}

} // namespace

void openOnDesktop(const QUrl& url, QObject* context, std::function<void()> cannotOpen) {
    if (receiver()) {
        // Reported from the event loop, as the desktop's answer is.
        if (!receiver()(url))
            QTimer::singleShot(0, context, std::move(cannotOpen));
        return;
    }
    openWithXdgOpen(url, context, std::move(cannotOpen));
}

void setDesktopRequestReceiver(DesktopRequestReceiver newReceiver) {
    receiver() = std::move(newReceiver);
}

void showAddressToCopy(const QUrl& url) {
    const QString address = url.scheme() == QLatin1String("mailto") ? url.path() : url.toString();
    const QString text =
        QStringLiteral("No program here opens this address. Here it is to copy:\r\n") + address;
    // The box is messageDlg's own; only this one is made selectable, once it is up.
    QTimer::singleShot(0, [address] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->text().endsWith(address))
            box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    });
    messageDlg(text, MsgKind::Information, MsgButtons::Ok);
}

} // namespace velkor
