#include "Main/DesktopOpener.h"

#include <QDesktopServices>

namespace velkor {

namespace {

DesktopRequestReceiver& receiver() {
    static DesktopRequestReceiver instance;
    return instance;
}

} // namespace

void openOnDesktop(const QUrl& url) {
    if (receiver()) {
        receiver()(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void setDesktopRequestReceiver(DesktopRequestReceiver newReceiver) {
    receiver() = std::move(newReceiver);
}

} // namespace velkor
