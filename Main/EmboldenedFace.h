#pragma once

#include <QByteArray>
#include <QString>

namespace velkor {

// A copy of a TrueType face whose outlines are thickened by strengthPerEm of the em, named as the bold
// face of family. The letters keep their advances, and lose their hinting and bitmap strikes, which fit
// only the thin outlines. Empty when the data is not a TrueType face this can read.
QByteArray emboldenedFace(const QByteArray& trueTypeFace, const QString& family, double strengthPerEm);

} // namespace velkor
