// Builds the banner and the six pages: every control with its name, place, text and look.
#include "Main/Fonts.h"
#include "Main/MainWindow.h"
#include "Main/MakerInfo.h"
#include "Main/Pictures.h"
#include "Main/SpacedLinesLabel.h"
#include "core/join/thread_priority.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace velkor {

namespace {

// Creates the window's widget tree by hand, with fixed pixel places. makePage adds a white sheet
// to the stack m_pages, the small makers hang styled controls on it, and the build methods store
// the pointers that the road handlers later fill, show, hide and focus. buildBanner must run
// first, because it creates m_pages. The output page must be added immediately before the join
// page, because backToOutput simply goes one index down. setTabOrders and focusMainAction read
// controls of all six pages, so both need every build method to have run.
const QColor LinkGrey(0x80, 0x80, 0x80);
const QColor ResultBlue(0x77, 0x77, 0xBD);
// Size of a sheet inside m_pages: the stack is 487 x 248 with margins 4, 4, 4 and 6, so 487 - 4 -
// 4 = 479 and 248 - 4 - 6 = 238 remain. makePage uses it for the background and for the page, so a
// change to the margins or the size in buildBanner has to be followed here.
const QRect PageBackground(0, 0, 479, 238);

// The parent owns the label, so the pointer returned is only for later access and must not be
// deleted by the caller. The font is set before the box, so that whatever setBox works out from
// the text uses the final face.
AutoLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& box,
                     const QFont& font, const QColor& colour) {
    auto* label = new AutoLabel(QString::fromLatin1(name), text, parent);
    label->setFont(font);
    setTextColor(label, colour);
    label->setBox(box);
    return label;
}

// Every link made here shares one font, one grey and the hand cursor. The mail and web links of
// the welcome page have their own colours and font, so buildWelcomePage makes them directly.
LinkLabel* makeLink(QWidget* parent, const char* name, const QString& text, const QRect& box) {
    auto* label = new LinkLabel(QString::fromLatin1(name), text, parent);
    label->setFont(windowsFont(QStringLiteral("Tahoma"), 13, true));
    setTextColor(label, LinkGrey);
    label->setCursor(Qt::PointingHandCursor);
    label->setBox(box);
    return label;
}

// Result lines start hidden, and their first texts are placeholders: chooseMainFile sets the real
// text of each line before it shows it. A new result line needs the same treatment there, or it
// stays hidden.
AutoLabel* makeResult(QWidget* parent, const char* name, const QString& text, const QRect& box) {
    auto* label = makeLabel(parent, name, text, box, windowsFont(QStringLiteral("MS Sans Serif"), 13, true),
                            ResultBlue);
    label->hide();
    return label;
}

// Unlike the lines from makeResult, a status line is visible from the start, so its first text has
// to be true before any join has run.
AutoLabel* makeStatus(QWidget* parent, const char* name, const QString& text, const QRect& box,
                      const QColor& colour) {
    return makeLabel(parent, name, text, box, windowsFont(QStringLiteral("MS Sans Serif"), 12, true), colour);
}

// The box is final: nothing widens the button for a longer caption, as makePriority does, so a new
// text has to fit the width given.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, const QRect& box) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(box);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Makes one choice of the priority row. The tag gives the caption and is also stored in the "Tag"
// property, from which buildJoinPage takes the button's id in the group. The panel must already
// have its font, because the width is measured here, once, with the font inherited from it.
QRadioButton* makePriority(QWidget* panel, const char* name, PriorityTag tag, const QRect& box) {
    auto* button = new QRadioButton(QString::fromLatin1(priorityCaption(tag)), panel);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("Tag", static_cast<int>(tag));
    // Without this the Window colour set below would not be painted, and the panel would show
    // through behind the caption.
    button->setAutoFillBackground(true);
    // Buttons fill with the Button colour unless told otherwise.
    button->setBackgroundRole(QPalette::Window);
    // palette() gives read-only access, so a copy is changed and set back. Only the Window colour
    // changes; the other roles keep their values.
    QPalette palette = button->palette();
    palette.setColor(QPalette::Window, Qt::white);
    button->setPalette(palette);
    // Gives place and least size; the resize that follows may only widen. A box 57 wide whose hint
    // is 63 becomes 63 x 17 at the same x and y, and with a hint of 50 it stays at 57.
    button->setGeometry(box);
    // Grow like the labels when the face is wider than the original one.
    button->resize(std::max(box.width(), button->sizeHint().width()), box.height());
    return button;
}

// Adds one empty page to the stack and hands its background back through the reference. The order
// of the calls fixes the page indexes, and the first page added becomes the current one.
TabSheet* makePage(QStackedWidget* container, const char* name, Shape*& background, const char* shapeName) {
    auto* page = new TabSheet(QString::fromLatin1(name));
    // Made before any other child of the page: Qt stacks later siblings on top, so the controls
    // added afterwards are drawn over the white background and get the mouse.
    background = new Shape(QString::fromLatin1(shapeName), Qt::white, true, page);
    background->setGeometry(PageBackground);
    // The stack takes ownership of the page here; until this call it has no parent.
    container->addWidget(page);
    // Placed now, so that the pages are right before the container's layout first runs.
    page->setGeometry(QRect(QPoint(4, 4), PageBackground.size()));
    return page;
}

} // namespace

// Creates the page stack and then the banner over it, both as children of the window. Every
// makePage call needs m_pages, so this runs before the page builders.
void MainWindow::buildBanner() {
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->setGeometry(0, 0, 487, 248);
    m_pages->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_pages->setLineWidth(1);
    // The frame draws inside these margins: the pages sit at 4, 4 and are 479 x 238, like the sheets of a
    // page control without tabs.
    m_pages->setContentsMargins(4, 4, 4, 6);
    // A margin of the layout itself would be added to those of the frame and move the pages away
    // from 4, 4.
    m_pages->layout()->setContentsMargins(0, 0, 0, 0);

    // A child of the window, not of a page, so it stays in place while the pages change. It ends
    // at window y 10 + 104 = 114, which is y 110 on a page, since pages start at 4. Page controls
    // therefore have to start below 110; the highest stands at 117.
    m_banner = new Shape(QStringLiteral("Panel1"), QColor(0xE8, 0xE8, 0xE8), false, this);
    m_banner->setGeometry(8, 10, 469, 104);

    m_bannerPicture = new QLabel(m_banner);
    m_bannerPicture->setObjectName(QStringLiteral("Image2"));
    m_bannerPicture->setGeometry(4, 4, 459, 94);
    // The picture is made for the screen's pixel ratio, so its pixel count varies; scaling fits it
    // to the 459 x 94 label in each case.
    m_bannerPicture->setScaledContents(true);
    m_bannerPicture->setPixmap(QPixmap::fromImage(bannerImage(qGuiApp->devicePixelRatio())));

    // Made after the picture, so it is drawn over it. The text is only the first one: the handlers
    // that change pages replace it with the name of the step.
    m_bannerTitle = makeLabel(m_banner, "Label14", QStringLiteral("Version 2.0"), QRect(29, 74, 121, 18),
                              windowsFont(QStringLiteral("Courier New"), 16, true), QColor(0x66, 0xCD, 0xFF));
    // The disc drawn on the banner reaches down into the title's line from x 380 of the panel on: a
    // long title ("Manual choice of the files to concatenate") gets a smaller size instead of running
    // into it.
    m_bannerTitle->setWidthLimit(BannerTitleRoom);
    // The banner covers the top of every page.
    m_banner->raise();
}

// Builds the page with the maker's details, the two contact links and the two buttons. If it is
// the first page added, the stack shows it without being told to.
void MainWindow::buildWelcomePage() {
    m_welcomePage.sheet = makePage(m_pages, "TSWelcome", m_welcomePage.background, "Shape1");
    const QFont smallBold = windowsFont(QStringLiteral("MS Sans Serif"), 11, true);
    const QFont large = windowsFont(QStringLiteral("MS Sans Serif"), 13);

    m_welcomePage.aboutHeading = makeLabel(m_welcomePage.sheet, "Label12", QStringLiteral("About :"),
                                           QRect(16, 118, 42, 13), smallBold, Qt::black);
    m_welcomePage.makerFirstName =
        makeLabel(m_welcomePage.sheet, "Label29", QString::fromUtf8(maker::FirstName), QRect(24, 134, 76, 16),
                  large, QColor(0xFF, 0x80, 0x00));
    m_welcomePage.makerSecondName =
        makeLabel(m_welcomePage.sheet, "Label30", QString::fromUtf8(maker::SecondName),
                  QRect(24, 153, 59, 16), large, QColor(0x00, 0x80, 0xC0));
    m_welcomePage.contactsHeading = makeLabel(m_welcomePage.sheet, "Label13", QStringLiteral("Contacts :"),
                                              QRect(13, 175, 59, 13), smallBold, Qt::black);

    const QString mail = QString::fromUtf8(maker::MailAddress);
    const QString web = QString::fromUtf8(maker::WebAddress);
    m_welcomePage.mailLink = new LinkLabel(QStringLiteral("Label31"), mail, m_welcomePage.sheet);
    // openContact builds its address from the hint alone, not from the visible text, so the scheme
    // has to be part of it. The "mailto:" prefix is what makes the desktop treat the address as
    // mail.
    m_welcomePage.mailLink->hint = QStringLiteral("mailto:") + mail;
    m_welcomePage.webLink = new LinkLabel(QStringLiteral("Label32"), web, m_welcomePage.sheet);
    // Text and hint are the same here, so the web address must already carry its own scheme.
    m_welcomePage.webLink->hint = web;
    const std::pair<LinkLabel*, QColor> contacts[] = {{m_welcomePage.mailLink, Qt::red},
                                                      {m_welcomePage.webLink, QColor(0xBF, 0xBF, 0x00)}};
    for (const auto& [label, colour] : contacts) {
        label->setFont(large);
        setTextColor(label, colour);
        label->setCursor(Qt::PointingHandCursor);
    }
    // Placed after the loop, so that both links have their font before setBox runs, the same order
    // as in makeLabel.
    m_welcomePage.mailLink->setBox(QRect(24, 192, 85, 16));
    m_welcomePage.webLink->setBox(QRect(24, 212, 112, 16));

    m_welcomePage.startButton =
        makeButton(m_welcomePage.sheet, "BitBtn1", QStringLiteral("Start"), QRect(237, 137, 131, 25));
    m_welcomePage.startButton->setIcon(startArrowIcon());
    // Right to left puts the picture right of the text; the text itself stays as it is.
    m_welcomePage.startButton->setLayoutDirection(Qt::RightToLeft);
    m_welcomePage.donateButton =
        makeButton(m_welcomePage.sheet, "Button1", QStringLiteral("Donate..."), QRect(237, 170, 131, 25));
}

void MainWindow::buildMainMenuPage() {
    m_mainMenuPage.sheet = makePage(m_pages, "TSMainMenu", m_mainMenuPage.background, "Shape5");
    m_mainMenuPage.automaticLink = makeLink(
        m_mainMenuPage.sheet, "Label15", QStringLiteral("Automatic Concatenation"), QRect(34, 130, 165, 16));
    m_mainMenuPage.manualLink = makeLink(m_mainMenuPage.sheet, "Label16",
                                         QStringLiteral("Manual Concatenation"), QRect(34, 165, 144, 16));
    m_mainMenuPage.helpLink =
        makeLink(m_mainMenuPage.sheet, "Label17", QStringLiteral("What is a concatenation \\ Help"),
                 QRect(34, 201, 202, 16));
}

// Builds the page of the automatic road in its state before a file is chosen: only the browse link
// shows. chooseMainFile later fills in and shows the results, and showMainFileHint decides about
// the hint.
void MainWindow::buildMainFilePage() {
    m_mainFilePage.sheet = makePage(m_pages, "TSChooseGiFile", m_mainFilePage.background, "Shape2");
    m_mainFilePage.browseLink =
        makeLink(m_mainFilePage.sheet, "Label18", QStringLiteral("Browse..."), QRect(20, 119, 60, 16));

    // Never laid out for the user: it stays hidden and only receives the chosen path from
    // chooseMainFile. It is also absent from setTabOrders.
    m_mainFilePage.path = new QLineEdit(QStringLiteral("Edit1"), m_mainFilePage.sheet);
    m_mainFilePage.path->setObjectName(QStringLiteral("Edit1"));
    m_mainFilePage.path->setGeometry(327, 117, 121, 21);
    m_mainFilePage.path->hide();

    m_mainFilePage.resultsBar =
        new Shape(QStringLiteral("Panel2"), QColor(0xC0, 0xC0, 0xC0), false, m_mainFilePage.sheet);
    // The bar runs from y 143 to 227 and so spans the four result lines, which reach from 145 to
    // 208 + 16 = 224. Moving a line means checking this height.
    m_mainFilePage.resultsBar->setGeometry(33, 143, 6, 84);
    m_mainFilePage.resultsBar->hide();

    m_mainFilePage.fileNameLabel = makeResult(m_mainFilePage.sheet, "Label19",
                                              QStringLiteral("fichier valide : -"), QRect(44, 145, 107, 16));
    m_mainFilePage.validityLabel = makeResult(m_mainFilePage.sheet, "Label2",
                                              QStringLiteral("fichier valide : -"), QRect(44, 166, 107, 16));
    m_mainFilePage.partCountLabel =
        makeResult(m_mainFilePage.sheet, "Label1", QString::fromUtf8("Nombre de part trouvées :"),
                   QRect(44, 187, 181, 16));
    m_mainFilePage.partsTotalLabel =
        makeResult(m_mainFilePage.sheet, "Label5", QStringLiteral("Taille totale :"), QRect(44, 208, 92, 16));
    m_mainFilePage.continueLink =
        makeLink(m_mainFilePage.sheet, "Label20", QStringLiteral("Continue -->"), QRect(372, 211, 84, 16));
    // Its visibility carries meaning: chooseMainFile shows it only when parts were found, and
    // focusMainAction reads that to choose between continuing and browsing.
    m_mainFilePage.continueLink->hide();
    // Where the total would stand: a data part has no parts of its own, so neither it nor
    // m_mainFilePage.continueLink shows.
    m_mainFilePage.mainFileHint =
        makeLink(m_mainFilePage.sheet, "MainFileHint", QString(), QRect(44, 208, 60, 16));
    // showMainFileHint turns this on and off with each choice. It also measures from this link's
    // x: 479 - 44 - 12 leaves 423 pixels for the lead text and the shortened file name together.
    m_mainFilePage.mainFileHint->hide();
}

// Builds the save page, which both roads share. The sheet's Tag, set by the road that opens it (1
// automatic, 2 manual), tells backFromOutput where to return.
void MainWindow::buildOutputPage() {
    m_outputPage.sheet = makePage(m_pages, "TSSave", m_outputPage.background, "Shape3");
    m_outputPage.browseLink =
        makeLink(m_outputPage.sheet, "Label21", QStringLiteral("Browse..."), QRect(20, 128, 60, 16));

    m_outputPage.path = new QLineEdit(m_outputPage.sheet);
    m_outputPage.path->setObjectName(QStringLiteral("Edit2"));
    m_outputPage.path->setGeometry(30, 157, 429, 21);
    // Keeps typed text out: the path is written by continueToOutput and browseOutput, and
    // continueToJoin reads it back from here. It can still take the focus, so a long path can be
    // scrolled and copied.
    m_outputPage.path->setReadOnly(true);
    m_outputPage.path->setFont(windowsFont(QStringLiteral("Tahoma"), 11));
    QPalette palette = m_outputPage.path->palette();
    palette.setColor(QPalette::Base, QColor(0xD7, 0xF2, 0xFF));
    m_outputPage.path->setPalette(palette);

    m_outputPage.backLink =
        makeLink(m_outputPage.sheet, "Label23", QStringLiteral("<-- Back"), QRect(15, 211, 57, 16));
    m_outputPage.continueLink =
        makeLink(m_outputPage.sheet, "Label22", QStringLiteral("Continue -->"), QRect(372, 211, 84, 16));
}

// Builds the join page: the links that steer a join, its status lines, the priority row and the
// progress bar. The order matters in the priority row, where panel font, buttons and group build
// on each other.
void MainWindow::buildJoinPage() {
    m_joinPage.sheet = makePage(m_pages, "TSFinalwork", m_joinPage.background, "Shape4");
    m_joinPage.startLink = makeLink(m_joinPage.sheet, "Label25", QStringLiteral("Start the concatenation"),
                                    QRect(12, 118, 157, 16));
    m_joinPage.pauseLink =
        makeLink(m_joinPage.sheet, "Label26", QStringLiteral("Pause"), QRect(213, 118, 39, 16));
    m_joinPage.resumeLink =
        makeLink(m_joinPage.sheet, "Label27", QStringLiteral("Resume"), QRect(302, 119, 51, 16));
    m_joinPage.cancelLink =
        makeLink(m_joinPage.sheet, "Label28", QStringLiteral("Cancel"), QRect(393, 118, 42, 16));
    m_joinPage.stateLabel = makeStatus(m_joinPage.sheet, "Label4", QStringLiteral("State : ready"),
                                       QRect(34, 140, 74, 13), QColor(0x51, 0xFF, 0x51));
    m_joinPage.currentFileLabel =
        makeStatus(m_joinPage.sheet, "Label3", QStringLiteral("Current File : [none]"),
                   QRect(34, 157, 114, 13), QColor(0xFF, 0xBB, 0xDD));
    // Also the finished page's two-line advice, which has room down to "<-- Back to main menu".
    m_joinPage.priorityHeading =
        new SpacedLinesLabel(QStringLiteral("Label11"), QStringLiteral("CPU Priority"), m_joinPage.sheet);
    m_joinPage.priorityHeading->setFont(windowsFont(QStringLiteral("MS Sans Serif"), 12, true));
    setTextColor(m_joinPage.priorityHeading, QColor(0xFF, 0x80, 0x80));
    m_joinPage.priorityHeading->setBox(QRect(34, 174, 69, 13));

    m_joinPage.priorityPanel = new Shape(QStringLiteral("Panel3"), Qt::white, false, m_joinPage.sheet);
    // The buttons are placed relative to this panel. Their bottom edge, 6 + 17 = 23, meets its
    // height exactly, and the last one ends at 290 + 84 = 374 of 422, which leaves 48 pixels
    // should it grow.
    m_joinPage.priorityPanel->setGeometry(36, 186, 422, 23);
    // Has to come before the makePriority calls: the buttons inherit this font, and their width is
    // measured only when they are made.
    m_joinPage.priorityPanel->setFont(windowsFont(QStringLiteral("MS Sans Serif"), 11));
    setTextColor(m_joinPage.priorityPanel, QColor(0xFF, 0x80, 0x80));
    m_joinPage.idlePriority =
        makePriority(m_joinPage.priorityPanel, "RadioButton1", PriorityTag::Idle, QRect(13, 6, 44, 17));
    m_joinPage.belowNormalPriority = makePriority(m_joinPage.priorityPanel, "RadioButton2",
                                                  PriorityTag::BelowNormal, QRect(64, 6, 90, 17));
    m_joinPage.normalPriority =
        makePriority(m_joinPage.priorityPanel, "RadioButton3", PriorityTag::Normal, QRect(157, 6, 57, 17));
    m_joinPage.highPriority =
        makePriority(m_joinPage.priorityPanel, "RadioButton4", PriorityTag::High, QRect(229, 6, 57, 17));
    m_joinPage.realTimePriority =
        makePriority(m_joinPage.priorityPanel, "RadioButton5", PriorityTag::RealTime, QRect(290, 6, 84, 17));
    // Checked before the buttons are added, so the group takes Normal over as its checked button
    // and has a choice from the start.
    m_joinPage.normalPriority->setChecked(true);
    m_priorityButtons = new QButtonGroup(this);
    // The tag becomes the group's id, so the checked id can be turned straight back into a
    // PriorityTag. QButtonGroup replaces an id of -1 with one of its own, so no tag may have that
    // value.
    for (QRadioButton* radio :
         {m_joinPage.idlePriority, m_joinPage.belowNormalPriority, m_joinPage.normalPriority,
          m_joinPage.highPriority, m_joinPage.realTimePriority})
        m_priorityButtons->addButton(radio, radio->property("Tag").toInt());
    // Made after the loop, so the group it receives already holds all five buttons.
    new RadioRowKeys(m_priorityButtons);

    m_joinPage.backLink =
        makeLink(m_joinPage.sheet, "Label24", QStringLiteral("<-- Back"), QRect(15, 215, 57, 16));

    // Right of "<-- Back to main menu", below the priority panel: it hides no control.
    m_joinPage.progressBar = new QProgressBar(m_joinPage.sheet);
    m_joinPage.progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_joinPage.progressBar->setGeometry(180, 222, 278, 5);
    // Counts in thousandths, so a value of 250 is a quarter of the ISO. A byte count would not do
    // as the range, because QProgressBar takes int and an ISO can exceed it.
    m_joinPage.progressBar->setRange(0, 1000);
    m_joinPage.progressBar->setTextVisible(false);
    // Its description carries the figures; the name says what they are about.
    m_joinPage.progressBar->setAccessibleName(QStringLiteral("Share of the ISO written"));
    m_joinPage.progressBar->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #C0C0C0; background: white; }"
                       "QProgressBar::chunk { background: #008080; }"));
    // A join page entered anew counts from zero; its state stays what the last join left.
    connect(m_pages, &QStackedWidget::currentChanged, this, [this] {
        // The signal comes after the switch, so the current widget is the page just entered. The
        // second test keeps the figures of a running join when its page is shown again.
        if (m_pages->currentWidget() == m_joinPage.sheet && !isJoinRunning())
            resetProgress();
    });
    // Comes last, when all controls of this page exist.
    setJoinState(JoinPageState::Ready);
}

// Builds the manual road's page around the list view. m_inputs must already exist, since the view
// is tied to it here; the handlers then change the model and the view follows.
void MainWindow::buildManualPage() {
    m_manualPage.sheet = makePage(m_pages, "TSManualChoose", m_manualPage.background, "Shape6");

    m_manualPage.partsList = new QListView(m_manualPage.sheet);
    // Setting a model gives the view a new selection model. Code that holds on to selectionModel()
    // must therefore fetch it after this line, as selectedRow does on each call.
    m_manualPage.partsList->setModel(m_inputs);
    m_manualPage.partsList->setObjectName(QStringLiteral("ListBox1"));
    m_manualPage.partsList->setGeometry(13, 118, 246, 91);
    // selectedRow looks only at the first selected row, and removing, raising and lowering act on
    // that one entry, so more than one selection would be partly ignored.
    m_manualPage.partsList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_manualPage.partsList->setFont(windowsFont(QStringLiteral("Tahoma"), 11));
    // A view does not take ownership of its delegate, so the list is given as its parent. At 13
    // pixels a row, the 91 pixel height is worth seven rows, less what the frame takes.
    m_manualPage.partsList->setItemDelegate(new FixedRowHeight(13, m_manualPage.partsList));
    // Lets the view measure one entry and use the result for all, which suits rows of one fixed
    // height.
    m_manualPage.partsList->setUniformItemSizes(true);

    m_manualPage.addFilesLink =
        makeLink(m_manualPage.sheet, "Label6", QStringLiteral("Add Files..."), QRect(273, 121, 69, 16));
    m_manualPage.removeFileLink = makeLink(
        m_manualPage.sheet, "Label7", QStringLiteral("Remove the selected file"), QRect(273, 143, 160, 16));
    m_manualPage.raiseFileLink =
        makeLink(m_manualPage.sheet, "Label8", QStringLiteral("Raise this file"), QRect(273, 165, 86, 16));
    m_manualPage.lowerFileLink =
        makeLink(m_manualPage.sheet, "Label9", QStringLiteral("Lower this file"), QRect(273, 187, 91, 16));
    m_manualPage.backLink =
        makeLink(m_manualPage.sheet, "Label33", QStringLiteral("<-- Back"), QRect(18, 213, 57, 16));
    // chooseManualRoad replaces this text on entering the page, and each file added or removed
    // updates it.
    m_manualPage.totalLabel = makeLabel(
        m_manualPage.sheet, "Label34", QStringLiteral("Taille totale : 0 octets"), QRect(104, 215, 126, 13),
        windowsFont(QStringLiteral("MS Sans Serif"), 11, true), QColor(0xA4, 0x00, 0x00));
    m_manualPage.totalLabel->setToolTip(
        QString::fromUtf8("Vérifier que vous avez asser de place sur votre disque dur"));
    // Shown whatever the list holds; continueFromManualList itself turns away a list of fewer than
    // two files.
    m_manualPage.continueLink =
        makeLink(m_manualPage.sheet, "Label10", QStringLiteral("Continue -->"), QRect(377, 214, 84, 16));
}

// Links the controls of all pages into one chain, which needs every pointer below to be set and
// every page to be in this window. A new control that takes the focus has to be entered here at
// its place on the page.
void MainWindow::setTabOrders() {
    // Top to bottom, then left to right, page after page. Qt skips the hidden pages and whatever is hidden
    // or disabled, so Tab goes round the page shown alone.
    const std::vector<QWidget*> pages[] = {
        {m_welcomePage.startButton, m_welcomePage.donateButton, m_welcomePage.mailLink,
         m_welcomePage.webLink},
        {m_mainMenuPage.automaticLink, m_mainMenuPage.manualLink, m_mainMenuPage.helpLink},
        {m_mainFilePage.browseLink, m_mainFilePage.mainFileHint, m_mainFilePage.continueLink},
        {m_outputPage.browseLink, m_outputPage.path, m_outputPage.backLink, m_outputPage.continueLink},
        {m_joinPage.startLink, m_joinPage.pauseLink, m_joinPage.resumeLink, m_joinPage.cancelLink,
         m_joinPage.idlePriority, m_joinPage.belowNormalPriority, m_joinPage.normalPriority,
         m_joinPage.highPriority, m_joinPage.realTimePriority, m_joinPage.backLink},
        {m_manualPage.partsList, m_manualPage.addFilesLink, m_manualPage.removeFileLink,
         m_manualPage.raiseFileLink, m_manualPage.lowerFileLink, m_manualPage.backLink,
         m_manualPage.continueLink},
    };
    // Kept across pages, so the last control of one page is followed by the first of the next:
    // webLink leads to automaticLink.
    QWidget* previous = nullptr;
    for (const auto& page : pages) {
        for (QWidget* control : page) {
            // The very first control has nothing before it, so the 31 controls listed give 30
            // links.
            if (previous != nullptr)
                setTabOrder(previous, control);
            previous = control;
        }
    }
}

// Puts the focus on the control for the likely next step of the current page. The choices for the
// main file page and the save page are worked out on each call, whichever page is shown, from what
// their controls hold at that moment.
void MainWindow::focusMainAction() {
    QWidget* page = m_pages->currentWidget();
    // Back on the page of the main file with parts already found, the next step is to continue.
    QWidget* const chooseGiAction = m_mainFilePage.continueLink->isVisibleTo(m_mainFilePage.sheet)
                                        ? m_mainFilePage.continueLink
                                        : m_mainFilePage.browseLink;
    // With no ISO file yet, the next step is to choose one.
    QWidget* const saveAction =
        m_outputPage.path->text().isEmpty() ? m_outputPage.browseLink : m_outputPage.continueLink;
    // Pairs each sheet with its action; a page missing here would keep whatever focus it has.
    const std::pair<QWidget*, QWidget*> mainActions[] = {
        {m_welcomePage.sheet, m_welcomePage.startButton},
        {m_mainMenuPage.sheet, m_mainMenuPage.automaticLink},
        {m_mainFilePage.sheet, chooseGiAction},
        {m_outputPage.sheet, saveAction},
        {m_joinPage.sheet, m_joinPage.startLink},
        {m_manualPage.sheet, m_manualPage.addFilesLink},
    };
    for (const auto& [sheet, action] : mainActions) {
        // isVisibleTo asks whether the action is hidden within its page, so it also works before
        // the window itself is on screen. If the action is hidden, the focus stays where it was.
        if (sheet == page && action->isVisibleTo(page))
            action->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace velkor
