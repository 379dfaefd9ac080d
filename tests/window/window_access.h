#pragma once

#include "Main/JoinController.h"
#include "Main/MainWindow.h"

#include <QStringList>
#include <memory>

namespace velkor::testing {

// What the tests reach inside the window that no control shows: the list of files to join as the join
// takes it, the file dialogs' memory, the join controller (to hold a join at a byte), and the handlers a
// test calls while their control is hidden or to stand for a click.
struct MainWindowAccess final {
    static InputListModel& inputs(MainWindow& window) { return *window.m_inputs; }
    static FileDialog& openDialog(MainWindow& window) { return window.m_openDialog; }
    static FileDialog& saveDialog(MainWindow& window) { return window.m_saveDialog; }
    static std::unique_ptr<JoinController>& join(MainWindow& window) { return window.m_join; }
    static void createJoinController(MainWindow& window) { window.createJoinController(); }

    static void showMainMenu(MainWindow& window, QObject* sender) { window.showMainMenu(sender); }
    static void chooseManualRoad(MainWindow& window, QObject* sender) { window.chooseManualRoad(sender); }
    static void addFiles(MainWindow& window, const QStringList& files) { window.addFiles(files); }
    static void continueFromManualList(MainWindow& window, QObject* sender) {
        window.continueFromManualList(sender);
    }
    static void startJoin(MainWindow& window, QObject* sender) { window.startJoin(sender); }
    static void pauseJoin(MainWindow& window, QObject* sender) { window.pauseJoin(sender); }
    static void resumeJoin(MainWindow& window, QObject* sender) { window.resumeJoin(sender); }
    static void cancelJoin(MainWindow& window, QObject* sender) { window.cancelJoin(sender); }
    static void choosePriority(MainWindow& window, QObject* sender) { window.choosePriority(sender); }
    static void leaveForFreshWindow(MainWindow& window, QObject* sender) {
        window.leaveForFreshWindow(sender);
    }
    static void setJoinState(MainWindow& window, JoinPageState state) { window.setJoinState(state); }
    // Closing then asks nothing.
    static void skipCloseQuestion(MainWindow& window) { window.m_askBeforeClosing = false; }
};

} // namespace velkor::testing
