#pragma once

#include "Main/Controls.h"
#include "Main/FileDialogs.h"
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
class QListWidget;
class QProgressBar;
class QTimer;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace velkor {

class JoinController;

// The join page's states, each drawn from one row of a table by TFMain::setJoinState.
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
};

// How wide the banner's title (Label14, at x 29 of the banner) may be drawn before it meets the disc
// drawing of the banner picture.
inline constexpr int BannerTitleRoom = 346;

// The wizard window: a banner over six pages that the link labels move between. Shown with exec(); the
// start-up loop deletes it and makes a new one while it closes with Tag 2.
class TFMain final : public QDialog {
    Q_OBJECT
public:
    explicit TFMain(QWidget* parent = nullptr);
    // FormDestroy: writes the settings file.
    ~TFMain() override;

    // The folder that holds the settings file and the help document: the program's own folder unless a
    // test points it elsewhere (an empty folder restores the default).
    static void setProgramFolder(const QString& folder);
    static QString programFolder();
    static QString settingsPath();

    // 2 asks the start-up loop for a fresh window once this one has closed.
    int Tag = 0;

    // Banner.
    Shape* Panel1 = nullptr;
    QLabel* Image2 = nullptr;
    AutoLabel* Label14 = nullptr;

    QStackedWidget* PageControl1 = nullptr;
    TabSheet* TSWelcome = nullptr;
    TabSheet* TSMainMenu = nullptr;
    TabSheet* TSChooseGiFile = nullptr;
    // Its Tag is the road marker: 1 from the automatic road, 2 from the manual one.
    TabSheet* TSSave = nullptr;
    TabSheet* TSFinalwork = nullptr;
    TabSheet* TSManualChoose = nullptr;
    Shape* Shape1 = nullptr;
    Shape* Shape5 = nullptr;
    Shape* Shape2 = nullptr;
    Shape* Shape3 = nullptr;
    Shape* Shape4 = nullptr;
    Shape* Shape6 = nullptr;

    // TSWelcome.
    AutoLabel* Label12 = nullptr;
    AutoLabel* Label29 = nullptr;
    AutoLabel* Label30 = nullptr;
    AutoLabel* Label13 = nullptr;
    LinkLabel* Label31 = nullptr;
    LinkLabel* Label32 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* Button1 = nullptr;

    // TSMainMenu.
    LinkLabel* Label15 = nullptr;
    LinkLabel* Label16 = nullptr;
    LinkLabel* Label17 = nullptr;

    // TSChooseGiFile.
    LinkLabel* Label18 = nullptr;
    // Holds the chosen main file's full path; never shown.
    QLineEdit* Edit1 = nullptr;
    Shape* Panel2 = nullptr;
    AutoLabel* Label19 = nullptr;
    AutoLabel* Label2 = nullptr;
    AutoLabel* Label1 = nullptr;
    AutoLabel* Label5 = nullptr;
    LinkLabel* Label20 = nullptr;
    // Shown when a data part was chosen instead of the main file: names the main file, which a click
    // chooses; `hint` holds its path.
    LinkLabel* MainFileHint = nullptr;

    // TSSave.
    LinkLabel* Label21 = nullptr;
    // The output path.
    QLineEdit* Edit2 = nullptr;
    LinkLabel* Label23 = nullptr;
    LinkLabel* Label22 = nullptr;

    // TSFinalwork.
    LinkLabel* Label25 = nullptr;
    LinkLabel* Label26 = nullptr;
    LinkLabel* Label27 = nullptr;
    LinkLabel* Label28 = nullptr;
    AutoLabel* Label4 = nullptr;
    AutoLabel* Label3 = nullptr;
    AutoLabel* Label11 = nullptr;
    Shape* Panel3 = nullptr;
    // Each carries its priority level in the property "Tag".
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    LinkLabel* Label24 = nullptr;
    // Share of the bytes copied by the join; its tip and accessible description say the percentage, the
    // bytes, and while copying the speed and the time left.
    QProgressBar* ProgressBar1 = nullptr;

    // TSManualChoose.
    QListWidget* ListBox1 = nullptr;
    LinkLabel* Label6 = nullptr;
    LinkLabel* Label7 = nullptr;
    LinkLabel* Label8 = nullptr;
    LinkLabel* Label9 = nullptr;
    LinkLabel* Label33 = nullptr;
    AutoLabel* Label34 = nullptr;
    LinkLabel* Label10 = nullptr;

    FileDialog OpenDialog1;
    FileDialog SaveDialog1;

    std::uint8_t PartCount = 0;
    std::vector<std::string> InputFiles;
    // Each entry of InputFiles as measured when it was listed, in step with it: the join refuses a file
    // that changed since, and the total is the sum of these sizes.
    InputStamps InputFileStamps;
    // The current join; empty before the first start.
    std::unique_ptr<JoinController> ThreadHandle;
    // Makes ThreadHandle, wired to the page; the first start does when a test has not done it already to
    // hold the join at a chosen byte.
    void createJoinController();
    std::int64_t TotalSize = 0;

    // A paused worker is running too.
    bool IsWorkerRunning() const;

    using Handler = void (TFMain::*)(QObject* sender);
    // What a click on Label24 runs: "<-- Back" until a join has finished, then the way to a new window.
    Handler Label24OnClick = &TFMain::Button7Click;
    // Cleared by Freeandgo2 so that leaving for a new window asks nothing.
    bool FormCloseAssigned = true;

    enum class CloseAction { Close, None };

    // Lifecycle.
    void FormCreate();
    void FormClose(CloseAction& action);
    void FormDestroy();

    // Links underline under the pointer, keeping their other style bits.
    void Label15MouseEnter(QObject* sender);
    void Label15MouseLeave(QObject* sender);
    void Label31MouseEnter(QObject* sender);
    void Label31MouseLeave(QObject* sender);

    // Page moves and commands.
    void BitBtn1Click(QObject* sender);
    void Label15Click(QObject* sender);
    void Label16Click(QObject* sender);
    void Label17Click(QObject* sender);
    void Label32Click(QObject* sender);
    void donnateToMe(QObject* sender);
    void Button1Click(QObject* sender);
    // What "Browse..." does with the main file once it is chosen, also reached by dropping the file.
    void chooseGiFile(const QString& chosen);
    // `velkor FILE.gi`: the page of the main file, with that file chosen as "Browse..." would leave it.
    void openMainFile(const QString& path);
    void MainFileHintClick(QObject* sender);
    void Button2Click(QObject* sender);
    void Button3Click(QObject* sender);
    void Button4Click(QObject* sender);
    void Button5Click(QObject* sender);
    void Button7Click(QObject* sender);
    void Label10Click(QObject* sender);
    void Label33Click(QObject* sender);
    void Label6Click(QObject* sender);
    // What "Add Files..." does with the files once they are chosen, in order, also reached by dropping them.
    void addInputFiles(const QStringList& files);
    void Label7Click(QObject* sender);
    void Label8Click(QObject* sender);
    void Label9Click(QObject* sender);

    // The join page.
    void Button9Click(QObject* sender);
    void Pause(QObject* sender);
    void Button10Click(QObject* sender);
    void AbortThread(QObject* sender);
    void TrackBar1Change(QObject* sender);
    // The worker's completion message, handled on the window's thread.
    void ConcatDone();
    void Freeandgo2(QObject* sender);
    JoinPageState joinState() const { return m_joinState; }
    // Sets the join page's state and draws the page for it.
    void setJoinState(JoinPageState state);
    // When the current join was started; a monotonic clock, so the elapsed time is never negative.
    std::chrono::steady_clock::time_point StartTick;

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
    void buildBanner();
    void buildWelcomePage();
    void buildMainMenuPage();
    void buildChooseGiFilePage();
    void buildSavePage();
    void buildFinalworkPage();
    void buildManualChoosePage();
    void connectHandlers();
    void bindClick(LinkLabel* label, Handler handler);
    void bindHover(LinkLabel* label, Handler enter, Handler leave);

    // Keyboard: one Tab chain in the visual order of each page, and the focus on a page's main action.
    void setTabOrders();
    void focusMainAction();
    // Drops and keys of the manual list, and InputFiles following every move of its entries.
    void connectManualList();
    void followListMove(int first, int last, int before);
    // The local files a drop brings to the page shown, or nothing when it must be refused.
    std::optional<QStringList> droppedFiles(const QMimeData* data) const;
    void takeDroppedFiles(QWidget* page, const QStringList& files);
    void showMainFileHint(const QString& chosen, std::size_t partCount);

    // The join page's side of the worker.
    void workerStarted();
    void workerFileBegins(const QString& fileName);
    void workerFailed(const QString& file, const QString& reason, bool partFileLeft);
    void showProgress();
    // The bar's tip and accessible description; a tip on screen shows the new text at once.
    void setProgressText(const QString& text);
    // Zero of the bytes the listed inputs hold, for a join page entered anew.
    void resetProgress();
    // Asked when the join left its incomplete part file; the output itself is never touched.
    void askToDeleteIncompleteOutput();

    JoinPageState m_joinState = JoinPageState::Ready;
    // False from a start until the worker's first report: the current-file line has nothing to say yet.
    bool m_workerReported = true;
    // RadioButton1..5, each by its Tag.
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

    // True while FormClose waits for a stopped join, so that a second close is not stacked on it.
    bool m_closing = false;
};

// The window currently shown; message boxes centre themselves by its frame.
extern TFMain* FMain;

} // namespace velkor
