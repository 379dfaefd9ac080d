#include "Main/TFMain.h"
#include "Main/NativePath.h"

#include "Main/Fonts.h"
#include "Main/JoinController.h"
#include "Main/MessageBox.h"
#include "core/desktop/settings.h"
#include "core/desktop/settings_location.h"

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

TFMain* FMain = nullptr;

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

SettingsLocation settingsLocation() {
    return locateSettings({toNativePath(TFMain::programFolder()), qgetenv("XDG_CONFIG_HOME").toStdString(),
                           homeFolder(), VELKOR_INSTALL_BINDIR});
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

TFMain::TFMain(QWidget* parent)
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

    OpenDialog1.kind = FileDialog::Kind::Open;
    OpenDialog1.filter = QStringLiteral("Global Image Files (*.gi) (*.gi);;Tous les fichiers (*)");
    SaveDialog1.kind = FileDialog::Kind::Save;
    SaveDialog1.filter = QStringLiteral("Fichier image disque ISO (*.iso) (*.iso);;Tous les fichiers (*)");

    buildBanner();
    buildWelcomePage();
    buildMainMenuPage();
    buildChooseGiFilePage();
    buildSavePage();
    buildFinalworkPage();
    buildManualChoosePage();
    connectHandlers();

    FMain = this;
    runGuarded([this] { FormCreate(); });
}

TFMain::~TFMain() {
    runGuarded([this] { FormDestroy(); });
    if (FMain == this)
        FMain = nullptr;
}

void TFMain::setProgramFolder(const QString& folder) {
    programFolderOverride() = folder;
}

QString TFMain::programFolder() {
    const QString& folder = programFolderOverride();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

QString TFMain::settingsPath() {
    return fromNativePath(settingsLocation().iniPath);
}

bool TFMain::IsWorkerRunning() const {
    return ThreadHandle && ThreadHandle->isRunning();
}

void TFMain::bindClick(LinkLabel* label, Handler handler) {
    connect(label, &LinkLabel::clicked, this,
            [this, label, handler] { runGuarded([&] { (this->*handler)(label); }); });
}

void TFMain::bindHover(LinkLabel* label, Handler enter, Handler leave) {
    connect(label, &LinkLabel::entered, this,
            [this, label, enter] { runGuarded([&] { (this->*enter)(label); }); });
    connect(label, &LinkLabel::left, this,
            [this, label, leave] { runGuarded([&] { (this->*leave)(label); }); });
}

void TFMain::connectHandlers() {
    const std::pair<LinkLabel*, Handler> clicks[] = {
        {Label31, &TFMain::Label32Click},
        {Label32, &TFMain::Label32Click},
        {Label15, &TFMain::Label15Click},
        {Label16, &TFMain::Label16Click},
        {Label17, &TFMain::Label17Click},
        {Label18, &TFMain::Button1Click},
        {Label20, &TFMain::Button2Click},
        {Label21, &TFMain::Button3Click},
        {Label23, &TFMain::Button4Click},
        {Label22, &TFMain::Button5Click},
        {Label25, &TFMain::Button9Click},
        {Label26, &TFMain::Pause},
        {Label27, &TFMain::Button10Click},
        {Label28, &TFMain::AbortThread},
        {Label6, &TFMain::Label6Click},
        {Label7, &TFMain::Label7Click},
        {Label8, &TFMain::Label8Click},
        {Label9, &TFMain::Label9Click},
        {Label33, &TFMain::Label33Click},
        {Label10, &TFMain::Label10Click},
        {MainFileHint, &TFMain::MainFileHintClick},
    };
    for (const auto& [label, handler] : clicks)
        bindClick(label, handler);
    // Label24 changes its meaning once a join has finished. The handler is read into a local first: GCC 12
    // at -O1 (the sanitizer builds) falsely warns that the member pointer's temporary may be uninitialised.
    connect(Label24, &LinkLabel::clicked, this, [this] {
        runGuarded([this] {
            const Handler handler = Label24OnClick;
            (this->*handler)(Label24);
        });
    });

    for (LinkLabel* link :
         {Label15, Label16, Label17, Label18, Label20, Label21, Label23, Label22, Label25, Label26,
          Label27, Label28, Label24, Label6,  Label7,  Label8,  Label9,  Label33, Label10, MainFileHint})
        bindHover(link, &TFMain::Label15MouseEnter, &TFMain::Label15MouseLeave);
    for (LinkLabel* contact : {Label31, Label32})
        bindHover(contact, &TFMain::Label31MouseEnter, &TFMain::Label31MouseLeave);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { runGuarded([this] { BitBtn1Click(BitBtn1); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { runGuarded([this] { donnateToMe(Button1); }); });
    connect(m_priorityButtons, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* radio) { runGuarded([this, radio] { TrackBar1Change(radio); }); });

    // QDialog keeps the first button it focused as its default and draws it so again whenever no other
    // button has the focus; beside a focused link, which Return clicks, two controls would then look like
    // the default. A button looks like the default only while it has the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != nullptr && now->window() == this && qobject_cast<QPushButton*>(now) == nullptr) {
            for (QPushButton* button : {BitBtn1, Button1})
                button->setDefault(false);
        }
    });

    // Keyboard and drops.
    setAcceptDrops(true);
    connectManualList();
    setTabOrders();
    connect(PageControl1, &QStackedWidget::currentChanged, this, [this] { focusMainAction(); });
    focusMainAction();
}

void TFMain::FormCreate() {
    const DialogFolders folders = readSettings(toNativePath(settingsPath()));
    OpenDialog1.initialDir = fromNativePath(folders.openDialogPath);
    SaveDialog1.initialDir = fromNativePath(folders.saveDialogPath);
    PageControl1->setCurrentIndex(0);
    InputFiles.clear();
    InputFileStamps.clear();
}

void TFMain::FormClose(CloseAction& action) {
    if (IsWorkerRunning()) {
        if (askAboutRunningJoin(QStringLiteral("Do you want to stop concatening and exit ?"),
                                MsgKind::Warning) == MsgAnswer::No) {
            action = CloseAction::None;
            return;
        }
        // Nothing on the pages may start or stop anything while the join winds down.
        PageControl1->setEnabled(false);
        ThreadHandle->stopAndWait();
        PageControl1->setEnabled(true);
        // Only a stopped join leaves its part file here: one that got past its last check finished, and a
        // failed one has asked about it itself. The window closes whatever the answer.
        if (ThreadHandle->outcome() == JoinOutcome::Stopped)
            askToDeleteIncompleteOutput();
        action = CloseAction::Close;
        return;
    }
    if (messageDlg(QStringLiteral("Do you want to exit VELKOR ?"), MsgKind::Confirmation,
                   MsgButtons::YesNo) == MsgAnswer::No)
        action = CloseAction::None;
}

void TFMain::FormDestroy() {
    // Ended while the window is whole, as its reports may still reach the window's handlers.
    ThreadHandle.reset();
    const DialogFolders folders{toNativePath(OpenDialog1.folderOfFileName()),
                                toNativePath(SaveDialog1.folderOfFileName())};
    if (const std::optional<std::string> failure = writeSettings(settingsPathForWriting(), folders))
        showApplicationError(QString::fromLocal8Bit(failure->c_str()));
    InputFiles.clear();
    InputFileStamps.clear();
}

void TFMain::closeEvent(QCloseEvent* event) {
    if (FormCloseAssigned) {
        if (m_closing) {
            event->ignore();
            return;
        }
        CloseAction action = CloseAction::Close;
        m_closing = true;
        const bool handled = runGuarded([&] { FormClose(action); });
        m_closing = false;
        if (!handled || action == CloseAction::None) {
            event->ignore();
            return;
        }
    }
    QDialog::closeEvent(event);
}

void TFMain::keyPressEvent(QKeyEvent* event) {
    // The window has no cancel button: Escape must not close it behind the exit question's back.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFMain::Label15MouseEnter(QObject* sender) {
    setUnderline(sender, true);
}
void TFMain::Label15MouseLeave(QObject* sender) {
    setUnderline(sender, false);
}
void TFMain::Label31MouseEnter(QObject* sender) {
    setUnderline(sender, true);
}
void TFMain::Label31MouseLeave(QObject* sender) {
    setUnderline(sender, false);
}

void TFMain::BitBtn1Click(QObject*) {
    Label14->setText(QStringLiteral("Main Menu"));
    PageControl1->setCurrentWidget(TSMainMenu);
}

void TFMain::Freeandgo2(QObject*) {
    FormCloseAssigned = false;
    Tag = 2;
    close();
}

} // namespace velkor
