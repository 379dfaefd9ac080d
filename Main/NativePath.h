#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

namespace velkor {

// Paths cross between the window and the engine in the file system's own encoding.
inline std::string toNativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
inline QString fromNativePath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace velkor
