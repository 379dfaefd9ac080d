#pragma once

#include "Main/MainWindow.h"
#include "window_parts.h"
#include "window_steps.h"

#include <QFile>

// Writes content that tells every file and every position apart, and returns it.
inline QByteArray writeDistinctContent(const QString& path, int bytes) {
    const QString name = path.section(QLatin1Char('/'), -1);
    QByteArray content;
    while (content.size() < bytes)
        content += (name + QString::number(content.size()) + QLatin1Char(';')).toUtf8();
    content.truncate(bytes);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return content;
}

// The page says the join finished, and its worker is gone.
inline bool joinFinished(const velkor::MainWindow& window) {
    return ui::joinStateLabel(window)->text() == QLatin1String("State : finished") && !window.isJoinRunning();
}

// Lets the started join run to its end; true when it finished.
inline bool joinFinishes(const velkor::MainWindow& window) {
    return waitFor([&] { return joinFinished(window); });
}
