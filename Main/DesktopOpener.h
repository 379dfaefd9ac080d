#pragma once

#include <QUrl>
#include <functional>

namespace velkor {

// Hands a document or an address to the desktop, which opens it with the user's program for it. Whether
// that works is the desktop's business: nothing is reported back.
void openOnDesktop(const QUrl& url);

// Who receives the requests instead of the desktop; tests record them. An empty receiver restores the
// desktop.
using DesktopRequestReceiver = std::function<void(const QUrl&)>;
void setDesktopRequestReceiver(DesktopRequestReceiver receiver);

} // namespace velkor
