#include "Main/MainWindow.h"
#include "Main/NativePath.h"

#include "Main/Fonts.h"
#include "Main/JoinController.h"
#include "Main/MessageBox.h"
#include "core/desktop/settings.h"
#include "core/desktop/settings_location.h"
#include "core/sets/split_sets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <pwd.h>
#include <unistd.h>

namespace velkor {

namespace {

QString& programFolderOverride() {
    static QString folder;
    return folder;
}

// A session started without HOME still has a home in the user database.
std::string homeFolder() {
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return home.toStdString();
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr && user->pw_dir != nullptr ? std::string(user->pw_dir) : std::string();
}

// The open dialog's first filter: the main file of any set the automatic road joins, a Global Image set's or
// a member of another split scheme. Its patterns are shown in its name, as in every other filter.
QString discImageSetsFilter() {
    QStringList patterns{QStringLiteral("*.gi")};
    for (const std::string& pattern : memberPatterns())
        patterns << QString::fromStdString(pattern);
    const QString listed = patterns.join(QLatin1Char(' '));
    return QStringLiteral("Disc image sets (%1) (%1)").arg(listed);
}

SettingsLocation settingsLocation() {
    return locateSettings({toNativePath(MainWindow::programFolder()),
                           qgetenv("XDG_CONFIG_HOME").toStdString(), homeFolder(), VELKOR_INSTALL_BINDIR});
}

// The user's configuration folder is made only when there is something to keep in it; when it cannot be
// made, the write fails and names the file.
std::string settingsPathForWriting() {
    const SettingsLocation location = settingsLocation();
    if (!location.besideProgram)
        makeSettingsFolder(location.iniPath);
    return location.iniPath;
}

void setUnderline(QObject* sender, bool underline) {
    auto* label = qobject_cast<QWidget*>(sender);
    if (label == nullptr)
        return;
    QFont font = label->font();
    font.setUnderline(underline);
    label->setFont(font);
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("Velkor v2.0"));
    setFixedSize(487, 248);
    move(193, 103);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xD4, 0xD0, 0xC8));
    palette.setColor(QPalette::Button, QColor(0xD4, 0xD0, 0xC8));
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setFont(windowsFont(QStringLiteral("MS Sans Serif"), 11));

    m_openDialog.kind = FileDialog::Kind::Open;
    m_openDialog.filter =
        discImageSetsFilter() + QStringLiteral(";;Global Image Files (*.gi) (*.gi);;Tous les fichiers (*)");
    m_saveDialog.kind = FileDialog::Kind::Save;
    m_saveDialog.filter = QStringLiteral("Fichier image disque ISO (*.iso) (*.iso);;Tous les fichiers (*)");

    // Before the pages: the manual list shows it, and both roads fill it.
    m_inputs = new InputListModel(this);
    buildBanner();
    buildWelcomePage();
    buildMainMenuPage();
    buildMainFilePage();
    buildOutputPage();
    buildJoinPage();
    buildManualPage();
    connectHandlers();

    runGuarded([this] { loadSettings(); });
}

MainWindow::~MainWindow() {
    runGuarded([this] { saveSettings(); });
}

void MainWindow::setProgramFolder(const QString& folder) {
    programFolderOverride() = folder;
}

QString MainWindow::programFolder() {
    const QString& folder = programFolderOverride();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

QString MainWindow::settingsPath() {
    return fromNativePath(settingsLocation().iniPath);
}

bool MainWindow::isJoinRunning() const {
    return m_join && m_join->isRunning();
}

void MainWindow::bindClick(LinkLabel* label, Handler handler) {
    connect(label, &LinkLabel::clicked, this,
            [this, label, handler] { runGuarded([&] { (this->*handler)(label); }); });
}

void MainWindow::bindHover(LinkLabel* label, Handler enter, Handler leave) {
    connect(label, &LinkLabel::entered, this,
            [this, label, enter] { runGuarded([&] { (this->*enter)(label); }); });
    connect(label, &LinkLabel::left, this,
            [this, label, leave] { runGuarded([&] { (this->*leave)(label); }); });
}

void MainWindow::connectHandlers() {
    const std::pair<LinkLabel*, Handler> clicks[] = {
        {m_welcomePage.mailLink, &MainWindow::openContact},
        {m_welcomePage.webLink, &MainWindow::openContact},
        {m_mainMenuPage.automaticLink, &MainWindow::chooseAutomaticRoad},
        {m_mainMenuPage.manualLink, &MainWindow::chooseManualRoad},
        {m_mainMenuPage.helpLink, &MainWindow::openHelp},
        {m_mainFilePage.browseLink, &MainWindow::browseMainFile},
        {m_mainFilePage.continueLink, &MainWindow::continueToOutput},
        {m_outputPage.browseLink, &MainWindow::browseOutput},
        {m_outputPage.backLink, &MainWindow::backFromOutput},
        {m_outputPage.continueLink, &MainWindow::continueToJoin},
        {m_joinPage.startLink, &MainWindow::startJoin},
        {m_joinPage.pauseLink, &MainWindow::pauseJoin},
        {m_joinPage.resumeLink, &MainWindow::resumeJoin},
        {m_joinPage.cancelLink, &MainWindow::cancelJoin},
        {m_manualPage.addFilesLink, &MainWindow::browseFilesToAdd},
        {m_manualPage.removeFileLink, &MainWindow::removeSelectedFile},
        {m_manualPage.raiseFileLink, &MainWindow::raiseSelectedFile},
        {m_manualPage.lowerFileLink, &MainWindow::lowerSelectedFile},
        {m_manualPage.backLink, &MainWindow::backFromManualList},
        {m_manualPage.continueLink, &MainWindow::continueFromManualList},
        {m_mainFilePage.mainFileHint, &MainWindow::chooseHintedMainFile},
    };
    for (const auto& [label, handler] : clicks)
        bindClick(label, handler);
    // m_joinPage.backLink changes its meaning once a join has finished. The handler is read into a local
    // first: GCC 12 at -O1 (the sanitizer builds) falsely warns that the member pointer's temporary may be
    // uninitialised.
    connect(m_joinPage.backLink, &LinkLabel::clicked, this, [this] {
        runGuarded([this] {
            const Handler handler = m_joinBackAction;
            (this->*handler)(m_joinPage.backLink);
        });
    });

    for (LinkLabel* link :
         {m_mainMenuPage.automaticLink, m_mainMenuPage.manualLink,   m_mainMenuPage.helpLink,
          m_mainFilePage.browseLink,    m_mainFilePage.continueLink, m_outputPage.browseLink,
          m_outputPage.backLink,        m_outputPage.continueLink,   m_joinPage.startLink,
          m_joinPage.pauseLink,         m_joinPage.resumeLink,       m_joinPage.cancelLink,
          m_joinPage.backLink,          m_manualPage.addFilesLink,   m_manualPage.removeFileLink,
          m_manualPage.raiseFileLink,   m_manualPage.lowerFileLink,  m_manualPage.backLink,
          m_manualPage.continueLink,    m_mainFilePage.mainFileHint})
        bindHover(link, &MainWindow::underlineLink, &MainWindow::clearLinkUnderline);
    for (LinkLabel* contact : {m_welcomePage.mailLink, m_welcomePage.webLink})
        bindHover(contact, &MainWindow::underlineContact, &MainWindow::clearContactUnderline);

    connect(m_welcomePage.startButton, &QPushButton::clicked, this,
            [this] { runGuarded([this] { showMainMenu(m_welcomePage.startButton); }); });
    connect(m_welcomePage.donateButton, &QPushButton::clicked, this,
            [this] { runGuarded([this] { openDonationPage(m_welcomePage.donateButton); }); });
    connect(m_priorityButtons, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* radio) { runGuarded([this, radio] { choosePriority(radio); }); });

    // QDialog keeps the first button it focused as its default and draws it so again whenever no other
    // button has the focus; beside a focused link, which Return clicks, two controls would then look like
    // the default. A button looks like the default only while it has the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != nullptr && now->window() == this && qobject_cast<QPushButton*>(now) == nullptr) {
            for (QPushButton* button : {m_welcomePage.startButton, m_welcomePage.donateButton})
                button->setDefault(false);
        }
    });

    // Keyboard and drops.
    setAcceptDrops(true);
    connectManualList();
    setTabOrders();
    connect(m_pages, &QStackedWidget::currentChanged, this, [this] { focusMainAction(); });
    focusMainAction();
}

void MainWindow::loadSettings() {
    const DialogFolders folders = readSettings(toNativePath(settingsPath()));
    m_openDialog.initialDir = fromNativePath(folders.openDialogPath);
    m_saveDialog.initialDir = fromNativePath(folders.saveDialogPath);
    m_pages->setCurrentIndex(0);
    m_inputs->reset({});
}

void MainWindow::confirmClose(CloseAction& action) {
    if (isJoinRunning()) {
        if (askAboutRunningJoin(QStringLiteral("Do you want to stop concatening and exit ?"),
                                MsgKind::Warning) == MsgAnswer::No) {
            action = CloseAction::None;
            return;
        }
        // Nothing on the pages may start or stop anything while the join winds down.
        m_pages->setEnabled(false);
        m_join->stopAndWait();
        m_pages->setEnabled(true);
        // Only a stopped join leaves its part file here: one that got past its last check finished, and a
        // failed one has asked about it itself. The window closes whatever the answer.
        if (m_join->outcome() == JoinOutcome::Stopped)
            askToDeleteIncompleteOutput();
        action = CloseAction::Close;
        return;
    }
    if (messageDlg(QStringLiteral("Do you want to exit VELKOR ?"), MsgKind::Confirmation,
                   MsgButtons::YesNo) == MsgAnswer::No)
        action = CloseAction::None;
}

void MainWindow::saveSettings() {
    // Ended while the window is whole, as its reports may still reach the window's handlers.
    m_join.reset();
    const DialogFolders folders{toNativePath(m_openDialog.folderOfFileName()),
                                toNativePath(m_saveDialog.folderOfFileName())};
    if (const std::optional<std::string> failure = writeSettings(settingsPathForWriting(), folders))
        showApplicationError(QString::fromLocal8Bit(failure->c_str()));
    m_inputs->reset({});
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_askBeforeClosing) {
        if (m_closing) {
            event->ignore();
            return;
        }
        CloseAction action = CloseAction::Close;
        m_closing = true;
        const bool handled = runGuarded([&] { confirmClose(action); });
        m_closing = false;
        if (!handled || action == CloseAction::None) {
            event->ignore();
            return;
        }
    }
    QDialog::closeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // The window has no cancel button: Escape must not close it behind the exit question's back.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainWindow::underlineLink(QObject* sender) {
    setUnderline(sender, true);
}
void MainWindow::clearLinkUnderline(QObject* sender) {
    setUnderline(sender, false);
}
void MainWindow::underlineContact(QObject* sender) {
    setUnderline(sender, true);
}
void MainWindow::clearContactUnderline(QObject* sender) {
    setUnderline(sender, false);
}

void MainWindow::showMainMenu(QObject*) {
    m_bannerTitle->setText(QStringLiteral("Main Menu"));
    m_pages->setCurrentWidget(m_mainMenuPage.sheet);
}

void MainWindow::leaveForFreshWindow(QObject*) {
    m_askBeforeClosing = false;
    m_wantsFreshWindow = true;
    close();
}

} // namespace velkor
