#pragma once

#include <QUrl>
#include <functional>

class QObject;

namespace velkor {

// Hands a document or an address to the desktop, which opens it with the user's program for it. When the
// desktop turns out to have no program for it, `cannotOpen` runs later on the window's thread, unless
// `context` is gone by then. Nothing waits for the desktop.
void openOnDesktop(const QUrl& url, QObject* context, std::function<void()> cannotOpen);

// Who receives the requests instead of the desktop; tests record them. It answers whether the desktop
// could open the request. An empty receiver restores the desktop.
using DesktopRequestReceiver = std::function<bool(const QUrl&)>;
void setDesktopRequestReceiver(DesktopRequestReceiver receiver);

// An information box with the address, selectable, for the user to copy when no program opens it.
void showAddressToCopy(const QUrl& url);

} // namespace velkor
