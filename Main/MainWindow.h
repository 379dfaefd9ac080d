#pragma once

#include "Main/Controls.h"
#include "Main/FileDialogs.h"
#include "Main/InputListModel.h"
#include "Main/Pages.h"
#include "Main/WindowPlan.h"
#include "core/sets/input_list.h"

#include <QDialog>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QLineEdit;
class QMimeData;
class QListView;
class QProgressBar;
class QTimer;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace velkor {

class JoinController;
namespace testing {
struct MainWindowAccess;
}

// The join page's states, each drawn from one row of a table by MainWindow::setJoinState.
enum class JoinPageState {
    Ready,
    // Started, before the worker's first report: the state text stays as it was.
    Starting,
    // After the worker's first report ("Etat : ...").
    Running,
    // After "Resume" ("State : ...").
    Resumed,
    Paused,
    Cancelled,
    Failed,
    Finished,
    // Finished, but the image is not proven whole or a checksum file could not be used: not the plain
    // green end.
    FinishedWithWarnings,
};

// How wide the banner's title (m_bannerTitle, at x 29 of the banner) may be drawn before it meets the disc
// drawing of the banner picture.
inline constexpr int BannerTitleRoom = 346;

// The wizard window: a banner over six pages that the link labels move between. Shown with exec(); the
// start-up loop deletes it and makes a new one while it closes wanting a fresh window.
class MainWindow final : public QDialog {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    // saveSettings: writes the settings file.
    ~MainWindow() override;

    // The folder that holds the settings file and the help document: the program's own folder unless a
    // test points it elsewhere (an empty folder restores the default).
    static void setProgramFolder(const QString& folder);
    static QString programFolder();
    static QString settingsPath();

    // True once the window closed to be replaced by a fresh one: the start-up loop then makes a new window.
    bool wantsFreshWindow() const { return m_wantsFreshWindow; }
    // `velkor FILE.gi`: the page of the main file, with that file chosen as "Browse..." would leave it.
    void openMainFile(const QString& path);
    // A paused worker is running too.
    bool isJoinRunning() const;
    // The files to join, their measurements and their total, on either road.
    const InputList& inputs() const { return m_inputs->inputs(); }
    JoinPageState joinState() const { return m_joinState; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Local files dropped on the page of the main file or on the manual list; anything else is refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The manual list's keys, and files dropped on it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct testing::MainWindowAccess;

    // Banner.
    Shape* m_banner = nullptr;
    QLabel* m_bannerPicture = nullptr;
    AutoLabel* m_bannerTitle = nullptr;

    QStackedWidget* m_pages = nullptr;
    WelcomePage m_welcomePage;
    MainMenuPage m_mainMenuPage;
    MainFilePage m_mainFilePage;
    OutputPage m_outputPage;
    JoinPage m_joinPage;
    ManualPage m_manualPage;

    FileDialog m_openDialog;
    FileDialog m_saveDialog;

    // The join refuses a file that changed since it was listed; the total is the sum of the listed sizes.
    InputListModel* m_inputs = nullptr;
    // The current join; empty before the first start.
    std::unique_ptr<JoinController> m_join;
    // Makes m_join, wired to the page; the first start does when a test has not done it already to
    // hold the join at a chosen byte.
    void createJoinController();

    using Handler = void (MainWindow::*)(QObject* sender);
    // What a click on m_joinPage.backLink runs: "<-- Back" until a join has finished, then the way to a
    // new window.
    Handler m_joinBackAction = &MainWindow::backToOutput;
    // Cleared by leaveForFreshWindow so that leaving for a new window asks nothing.
    bool m_askBeforeClosing = true;
    // Set by leaveForFreshWindow.
    bool m_wantsFreshWindow = false;

    enum class CloseAction { Close, None };

    // Lifecycle.
    void loadSettings();
    void confirmClose(CloseAction& action);
    void saveSettings();

    // Links underline under the pointer, keeping their other style bits.
    void underlineLink(QObject* sender);
    void clearLinkUnderline(QObject* sender);
    void underlineContact(QObject* sender);
    void clearContactUnderline(QObject* sender);

    // Page moves and commands.
    void showMainMenu(QObject* sender);
    void chooseAutomaticRoad(QObject* sender);
    void chooseManualRoad(QObject* sender);
    void openHelp(QObject* sender);
    void openContact(QObject* sender);
    void openDonationPage(QObject* sender);
    void browseMainFile(QObject* sender);
    // What "Browse..." does with the main file once it is chosen, also reached by dropping the file.
    void chooseMainFile(const QString& chosen);
    void chooseHintedMainFile(QObject* sender);
    void continueToOutput(QObject* sender);
    void browseOutput(QObject* sender);
    void backFromOutput(QObject* sender);
    void continueToJoin(QObject* sender);
    void backToOutput(QObject* sender);
    void continueFromManualList(QObject* sender);
    void backFromManualList(QObject* sender);
    void browseFilesToAdd(QObject* sender);
    // What "Add Files..." does with the files once they are chosen, in order, also reached by dropping them.
    void addFiles(const QStringList& files);
    void removeSelectedFile(QObject* sender);
    void raiseSelectedFile(QObject* sender);
    void lowerSelectedFile(QObject* sender);

    // The join page.
    void startJoin(QObject* sender);
    void pauseJoin(QObject* sender);
    void resumeJoin(QObject* sender);
    void cancelJoin(QObject* sender);
    void choosePriority(QObject* sender);
    // The worker's completion message, handled on the window's thread.
    void joinCompleted();
    void leaveForFreshWindow(QObject* sender);
    // Sets the join page's state and draws the page for it.
    void setJoinState(JoinPageState state);
    // When the current join was started; a monotonic clock, so the elapsed time is never negative.
    std::chrono::steady_clock::time_point m_joinStartedAt;
    // Every decision before a byte is written, asked of the join plan as each page needs it.
    WindowPlan m_plan;

    void buildBanner();
    void buildWelcomePage();
    void buildMainMenuPage();
    void buildMainFilePage();
    void buildOutputPage();
    void buildJoinPage();
    void buildManualPage();
    void connectHandlers();
    void bindClick(LinkLabel* label, Handler handler);
    void bindHover(LinkLabel* label, Handler enter, Handler leave);

    // Keyboard: one Tab chain in the visual order of each page, and the focus on a page's main action.
    void setTabOrders();
    void focusMainAction();
    // Drops and keys of the manual list.
    void connectManualList();
    // The local files a drop brings to the page shown, or nothing when it must be refused.
    std::optional<QStringList> droppedFiles(const QMimeData* data) const;
    void takeDroppedFiles(QWidget* page, const QStringList& files);
    void showMainFileHint(const JoinPlan& plan);

    // The join page's side of the worker.
    void workerStarted();
    void workerFileBegins(const QString& fileName);
    void workerFailed(const QString& file, const QString& reason, bool partFileLeft, bool failedVerification);
    // The one box of a join whose bytes did not match their checksum: what failed, what it means, and the
    // offer to delete the joined file by its real name.
    void reportFailedVerification(const QString& file, const QString& reason);
    void showProgress();
    // The bar's tip and accessible description; a tip on screen shows the new text at once.
    void setProgressText(const QString& text);
    // Zero of the bytes the listed inputs hold, for a join page entered anew.
    void resetProgress();
    // Asked when the join left its incomplete part file; the output itself is never touched.
    void askToDeleteIncompleteOutput();
    // Deletes this join's incomplete file, saying why when it stays.
    void removePartFile();

    JoinPageState m_joinState = JoinPageState::Ready;
    // False from a start until the worker's first report: the current-file line has nothing to say yet.
    bool m_workerReported = true;
    // The five priority buttons, each by its Tag.
    QButtonGroup* m_priorityButtons = nullptr;
    // The level the running worker is at, by the Tag of its radio button.
    int m_priorityInForce = 2;
    // Set by "Overwrite ?" answered Yes: the finished join may then replace the existing output, and only
    // then.
    bool m_replaceAllowed = false;
    QTimer* m_progressTimer = nullptr;
    // Where the speed is measured from: the last start or resume.
    std::chrono::steady_clock::time_point m_rateSince;
    std::int64_t m_rateSinceBytes = 0;

    // True while confirmClose waits for a stopped join, so that a second close is not stacked on it.
    bool m_closing = false;
};

} // namespace velkor
