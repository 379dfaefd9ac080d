#pragma once

#include "Main/TFMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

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

// Lets the started join run to its end; true when the page says it finished. The limit only keeps a hung
// join from stalling the run.
inline bool joinFinishes(const velkor::TFMain& window) {
    QElapsedTimer timer;
    timer.start();
    while ((window.Label4->text() != QLatin1String("State : finished") || window.IsWorkerRunning()) &&
           timer.elapsed() < 30000)
        QTest::qWait(5);
    return window.Label4->text() == QLatin1String("State : finished") && !window.IsWorkerRunning();
}
