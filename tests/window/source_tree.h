#pragma once

#include <QString>

// A file of the source tree (the help document, the README, the manual pages), wherever the tests run from
// and however the compiler spelled their own paths.
inline QString sourceFile(const QString& relative) {
    return QStringLiteral(VELKOR_SOURCE_DIR "/") + relative;
}
