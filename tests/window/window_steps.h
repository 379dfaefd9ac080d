#pragma once

#include "Main/JoinController.h"
#include "Main/MainWindow.h"
#include "core/join/part_file.h"

#include "wait_until.h"
#include "window_access.h"

#include <QTest>
#include <chrono>
#include <utility>

// Lets the window's events be handled until `done` holds; false when it never did.
template <typename Done>
bool waitFor(Done&& done, std::chrono::milliseconds limit = velkor::testing::WaitLimit) {
    return velkor::testing::waitUntil(std::forward<Done>(done), limit, [] { QTest::qWait(2); });
}

// The name under which a join to `output` writes until it is whole.
inline QString incompleteFileOf(const QString& output) {
    return QString::fromStdString(velkor::partPathFor(output.toStdString()));
}

// Closes the window without the exit question, stopping a join it runs without asking either; every test
// ends this way, also one that failed halfway.
inline void closeWithoutQuestion(velkor::MainWindow& window) {
    if (window.isJoinRunning())
        velkor::testing::MainWindowAccess::join(window)->stopAndWait();
    velkor::testing::MainWindowAccess::skipCloseQuestion(window);
    window.close();
}
