#pragma once

#include "Main/MainWindow.h"
#include "box_answerer.h"
#include "whole_disk.h"
#include "window_parts.h"
#include "window_steps.h"

#include <QFile>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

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

// Rewrites the end of `paths` so that, joined in this order, the files read as a whole disk image, which
// the image check lets through without a word; each keeps its size. Returns what joining them gives, or
// nothing when the files cannot be read or written, or hold less than 1,024 bytes in all.
inline QByteArray markWholeInOrder(const QStringList& paths) {
    QByteArray joined;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        joined += file.readAll();
    }
    if (joined.size() < qsizetype(velkor::testing::WholeDiskMinimum))
        return {};
    const QByteArray whole = QByteArray::fromStdString(velkor::testing::markWhole(joined.toStdString()));
    qsizetype at = 0;
    for (const QString& path : paths) {
        QFile file(path);
        const qsizetype size = file.size();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(whole.mid(at, size)) != size)
            return {};
        at += size;
    }
    return whole;
}

// The page says the join finished, plainly or with warnings, and its worker is gone.
inline bool joinFinished(const velkor::MainWindow& window) {
    return ui::joinStateLabel(window)->text().startsWith(QLatin1String("State : finished")) &&
           !window.isJoinRunning();
}

// Lets the started join run to its end; true when it finished.
inline bool joinFinishes(const velkor::MainWindow& window) {
    return waitFor([&] { return joinFinished(window); });
}

// From the choose page of the automatic road to the end of the join, every box answered with OK; the last
// box that came up (none when no box came).
inline SeenBox joinFromTheChoosePage(velkor::MainWindow& window) {
    const auto click = [](QWidget* control) {
        EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
        QTest::mouseClick(control, Qt::LeftButton);
    };
    click(ui::mainFileContinueLink(window));
    BoxAnswerer answerer({Reply::Ok});
    click(ui::outputContinueLink(window));
    click(ui::startJoinLink(window));
    EXPECT_TRUE(waitFor([&] { return joinFinished(window) && !answerer.seen.empty(); }))
        << ui::joinStateLabel(window)->text().toStdString();
    return answerer.seen.empty() ? SeenBox{} : answerer.seen.back();
}
