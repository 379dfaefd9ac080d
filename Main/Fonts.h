#pragma once

#include <QFont>
#include <QString>

namespace velkor {

// Registers the Windows faces shipped by fonts-wine, when present. Safe to call more than once.
void loadWindowsFonts();

// A font for a Windows face name ("MS Sans Serif", "Tahoma", "Courier New") at a height in pixels,
// mapped to the installed face that comes closest.
QFont windowsFont(const QString& face, int pixelSize, bool bold = false);

} // namespace velkor
