// Builds the banner and the six pages: every control with its name, place, text and look.
#include "Main/Fonts.h"
#include "Main/MakerInfo.h"
#include "Main/Pictures.h"
#include "Main/SpacedLinesLabel.h"
#include "Main/TFMain.h"
#include "core/join/thread_priority.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace velkor {

namespace {

// Shared by the links made through makeLink. The two contact links of the welcome page set colours
// of their own and do not follow a change here.
const QColor LinkGrey(0x80, 0x80, 0x80);
const QColor ResultBlue(0x77, 0x77, 0xBD);
// In page coordinates, so it starts at 0, 0. The size is what PageControl1's margins leave of its
// 487 x 248: 487 - 4 - 4 = 479 and 248 - 4 - 6 = 238. Change the frame or its margins and this
// must change with them.
const QRect PageBackground(0, 0, 479, 238);

// The box comes last because labels grow with a wide face: by then the font that decides the width
// is already set.
AutoLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& box,
                     const QFont& font, const QColor& colour) {
    auto* label = new AutoLabel(QString::fromLatin1(name), text, parent);
    label->setFont(font);
    setTextColor(label, colour);
    label->setBox(box);
    return label;
}

// Links made here share one font, colour and cursor and differ in name, text and place only. A
// link that needs another look is built by hand, as Label31 and Label32 are.
LinkLabel* makeLink(QWidget* parent, const char* name, const QString& text, const QRect& box) {
    auto* label = new LinkLabel(QString::fromLatin1(name), text, parent);
    label->setFont(windowsFont(QStringLiteral("Tahoma"), 13, true));
    setTextColor(label, LinkGrey);
    label->setCursor(Qt::PointingHandCursor);
    label->setBox(box);
    return label;
}

// The explicit hide() matters: Qt shows a page's children along with the page, except those hidden
// this way. The text given here therefore stays unseen until other code shows the label.
AutoLabel* makeResult(QWidget* parent, const char* name, const QString& text, const QRect& box) {
    auto* label = makeLabel(parent, name, text, box, windowsFont(QStringLiteral("MS Sans Serif"), 13, true),
                            ResultBlue);
    label->hide();
    return label;
}

// Only the colour varies between status lines; the font is fixed here. Label11 repeats this font
// by hand, so change both together.
AutoLabel* makeStatus(QWidget* parent, const char* name, const QString& text, const QRect& box,
                      const QColor& colour) {
    return makeLabel(parent, name, text, box, windowsFont(QStringLiteral("MS Sans Serif"), 12, true), colour);
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, const QRect& box) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(box);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The "Tag" property carries the PriorityTag as an int. buildFinalworkPage reads it back as the
// button's id in the group, so a button made without it would be grouped under 0.
QRadioButton* makePriority(QWidget* panel, const char* name, PriorityTag tag, const QRect& box) {
    auto* button = new QRadioButton(QString::fromLatin1(priorityCaption(tag)), panel);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("Tag", static_cast<int>(tag));
    button->setAutoFillBackground(true);
    // Buttons fill with the Button colour unless told otherwise.
    button->setBackgroundRole(QPalette::Window);
    // The fill has to match the white of Panel3 behind it. The palette is copied and changed in
    // one role only, so the text colour and the rest stay as they were.
    QPalette palette = button->palette();
    palette.setColor(QPalette::Window, Qt::white);
    button->setPalette(palette);
    // Sets the place and the least width. The resize after it can only widen: a box 44 wide with a
    // size hint of 52 becomes 52, and with a hint of 40 it stays 44. The height is kept either
    // way.
    button->setGeometry(box);
    // Grow like the labels when the face is wider than the original one.
    button->resize(std::max(box.width(), button->sizeHint().width()), box.height());
    return button;
}

// Hands back two widgets: the page as the result, and its backing shape through `background`. The
// shape is the page's first child, and Qt stacks later siblings above earlier ones, so controls
// must be added after this call or the white shape would cover them.
TabSheet* makePage(QStackedWidget* container, const char* name, Shape*& background, const char* shapeName) {
    auto* page = new TabSheet(QString::fromLatin1(name));
    background = new Shape(QString::fromLatin1(shapeName), Qt::white, true, page);
    background->setGeometry(PageBackground);
    // The page is made without a parent; addWidget gives it to the container, which owns it from
    // then on. The first page added also becomes the current one.
    container->addWidget(page);
    // Placed now, so that the pages are right before the container's layout first runs.
    page->setGeometry(QRect(QPoint(4, 4), PageBackground.size()));
    return page;
}

} // namespace

// Has to run before the page builders, since each of them hands PageControl1 to makePage. Panel1
// is a child of the window and not of a page, which is why the banner stays in place while the
// pages change.
void TFMain::buildBanner() {
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(0, 0, 487, 248);
    PageControl1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    PageControl1->setLineWidth(1);
    // The frame draws inside these margins: the pages sit at 4, 4 and are 479 x 238, like the sheets of a
    // page control without tabs.
    PageControl1->setContentsMargins(4, 4, 4, 6);
    // The layout's own margins would come on top of the frame's and make the pages smaller than
    // 479 x 238.
    PageControl1->layout()->setContentsMargins(0, 0, 0, 0);

    // The lower edge is at y 10 + 104 = 114 of the window, which is y 110 of a page placed at 4.
    // The controls on the pages start at y 117 or lower for that reason; anything placed higher
    // could vanish behind the banner.
    Panel1 = new Shape(QStringLiteral("Panel1"), QColor(0xE8, 0xE8, 0xE8), false, this);
    Panel1->setGeometry(8, 10, 469, 104);

    Image2 = new QLabel(Panel1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(4, 4, 459, 94);
    // The picture is made for the screen's pixel ratio and may hold more pixels than the label has
    // units; scaling fits it to the 459 x 94 box whatever its size.
    Image2->setScaledContents(true);
    Image2->setPixmap(QPixmap::fromImage(bannerImage(qGuiApp->devicePixelRatio())));

    // Created after Image2 under the same parent, so it is drawn over the picture. It shows the
    // version at first and serves as the title line later.
    Label14 = makeLabel(Panel1, "Label14", QStringLiteral("Version 2.0"), QRect(29, 74, 121, 18),
                        windowsFont(QStringLiteral("Courier New"), 16, true), QColor(0x66, 0xCD, 0xFF));
    // The disc drawn on the banner reaches down into the title's line from x 380 of the panel on: a
    // long title ("Manual choice of the files to concatenate") gets a smaller size instead of running
    // into it.
    Label14->setWidthLimit(BannerTitleRoom);
    // The banner covers the top of every page.
    Panel1->raise();
}

void TFMain::buildWelcomePage() {
    TSWelcome = makePage(PageControl1, "TSWelcome", Shape1, "Shape1");
    const QFont smallBold = windowsFont(QStringLiteral("MS Sans Serif"), 11, true);
    const QFont large = windowsFont(QStringLiteral("MS Sans Serif"), 13);

    Label12 = makeLabel(TSWelcome, "Label12", QStringLiteral("About :"), QRect(16, 118, 42, 13), smallBold,
                        Qt::black);
    Label29 = makeLabel(TSWelcome, "Label29", QString::fromUtf8(maker::FirstName), QRect(24, 134, 76, 16),
                        large, QColor(0xFF, 0x80, 0x00));
    Label30 = makeLabel(TSWelcome, "Label30", QString::fromUtf8(maker::SecondName), QRect(24, 153, 59, 16),
                        large, QColor(0x00, 0x80, 0xC0));
    Label13 = makeLabel(TSWelcome, "Label13", QStringLiteral("Contacts :"), QRect(13, 175, 59, 13), smallBold,
                        Qt::black);

    const QString mail = QString::fromUtf8(maker::MailAddress);
    const QString web = QString::fromUtf8(maker::WebAddress);
    Label31 = new LinkLabel(QStringLiteral("Label31"), mail, TSWelcome);
    // Only the hint gets the "mailto:" scheme; the label shows the bare address. The web address
    // needs no such prefix and serves as both text and hint.
    Label31->hint = QStringLiteral("mailto:") + mail;
    Label32 = new LinkLabel(QStringLiteral("Label32"), web, TSWelcome);
    Label32->hint = web;
    // makeLink would force its own font and grey on these two, so the loop repeats its steps with
    // another font and a colour for each. The boxes follow after the loop, once the font is set.
    const std::pair<LinkLabel*, QColor> contacts[] = {{Label31, Qt::red},
                                                      {Label32, QColor(0xBF, 0xBF, 0x00)}};
    for (const auto& [label, colour] : contacts) {
        label->setFont(large);
        setTextColor(label, colour);
        label->setCursor(Qt::PointingHandCursor);
    }
    Label31->setBox(QRect(24, 192, 85, 16));
    Label32->setBox(QRect(24, 212, 112, 16));

    BitBtn1 = makeButton(TSWelcome, "BitBtn1", QStringLiteral("Start"), QRect(237, 137, 131, 25));
    BitBtn1->setIcon(startArrowIcon());
    // Right to left puts the picture right of the text; the text itself stays as it is.
    BitBtn1->setLayoutDirection(Qt::RightToLeft);
    Button1 = makeButton(TSWelcome, "Button1", QStringLiteral("Donate..."), QRect(237, 170, 131, 25));
}

void TFMain::buildMainMenuPage() {
    TSMainMenu = makePage(PageControl1, "TSMainMenu", Shape5, "Shape5");
    Label15 =
        makeLink(TSMainMenu, "Label15", QStringLiteral("Automatic Concatenation"), QRect(34, 130, 165, 16));
    Label16 =
        makeLink(TSMainMenu, "Label16", QStringLiteral("Manual Concatenation"), QRect(34, 165, 144, 16));
    Label17 = makeLink(TSMainMenu, "Label17", QStringLiteral("What is a concatenation \\ Help"),
                       QRect(34, 201, 202, 16));
}

// Label18 is the only control to be seen at first. The rest are created hidden and take their
// places once a file has been chosen; focusMainAction relies on this when it asks whether Label20
// shows.
void TFMain::buildChooseGiFilePage() {
    TSChooseGiFile = makePage(PageControl1, "TSChooseGiFile", Shape2, "Shape2");
    Label18 = makeLink(TSChooseGiFile, "Label18", QStringLiteral("Browse..."), QRect(20, 119, 60, 16));

    Edit1 = new QLineEdit(QStringLiteral("Edit1"), TSChooseGiFile);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(327, 117, 121, 21);
    Edit1->hide();

    // A bar along the left of the four result lines: they start at y 145 and follow every 21
    // pixels, the last one ending at 224, and the bar runs from 143 to 227. A fifth line would
    // need it longer.
    Panel2 = new Shape(QStringLiteral("Panel2"), QColor(0xC0, 0xC0, 0xC0), false, TSChooseGiFile);
    Panel2->setGeometry(33, 143, 6, 84);
    Panel2->hide();

    Label19 =
        makeResult(TSChooseGiFile, "Label19", QStringLiteral("fichier valide : -"), QRect(44, 145, 107, 16));
    Label2 =
        makeResult(TSChooseGiFile, "Label2", QStringLiteral("fichier valide : -"), QRect(44, 166, 107, 16));
    Label1 = makeResult(TSChooseGiFile, "Label1", QString::fromUtf8("Nombre de part trouvées :"),
                        QRect(44, 187, 181, 16));
    Label5 = makeResult(TSChooseGiFile, "Label5", QStringLiteral("Taille totale :"), QRect(44, 208, 92, 16));
    Label20 = makeLink(TSChooseGiFile, "Label20", QStringLiteral("Continue -->"), QRect(372, 211, 84, 16));
    Label20->hide();
    // Where the total would stand: a data part has no parts of its own, so neither it nor Label20 shows.
    MainFileHint = makeLink(TSChooseGiFile, "MainFileHint", QString(), QRect(44, 208, 60, 16));
    MainFileHint->hide();
}

void TFMain::buildSavePage() {
    TSSave = makePage(PageControl1, "TSSave", Shape3, "Shape3");
    Label21 = makeLink(TSSave, "Label21", QStringLiteral("Browse..."), QRect(20, 128, 60, 16));

    Edit2 = new QLineEdit(TSSave);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(30, 157, 429, 21);
    // The path cannot be typed, only set by code, yet the field still takes the focus, so its text
    // can be selected and copied. focusMainAction takes an empty field to mean that no output was
    // chosen.
    Edit2->setReadOnly(true);
    Edit2->setFont(windowsFont(QStringLiteral("Tahoma"), 11));
    QPalette palette = Edit2->palette();
    palette.setColor(QPalette::Base, QColor(0xD7, 0xF2, 0xFF));
    Edit2->setPalette(palette);

    Label23 = makeLink(TSSave, "Label23", QStringLiteral("<-- Back"), QRect(15, 211, 57, 16));
    Label22 = makeLink(TSSave, "Label22", QStringLiteral("Continue -->"), QRect(372, 211, 84, 16));
}

void TFMain::buildFinalworkPage() {
    TSFinalwork = makePage(PageControl1, "TSFinalwork", Shape4, "Shape4");
    Label25 =
        makeLink(TSFinalwork, "Label25", QStringLiteral("Start the concatenation"), QRect(12, 118, 157, 16));
    Label26 = makeLink(TSFinalwork, "Label26", QStringLiteral("Pause"), QRect(213, 118, 39, 16));
    Label27 = makeLink(TSFinalwork, "Label27", QStringLiteral("Resume"), QRect(302, 119, 51, 16));
    Label28 = makeLink(TSFinalwork, "Label28", QStringLiteral("Cancel"), QRect(393, 118, 42, 16));
    Label4 = makeStatus(TSFinalwork, "Label4", QStringLiteral("State : ready"), QRect(34, 140, 74, 13),
                        QColor(0x51, 0xFF, 0x51));
    Label3 = makeStatus(TSFinalwork, "Label3", QStringLiteral("Current File : [none]"),
                        QRect(34, 157, 114, 13), QColor(0xFF, 0xBB, 0xDD));
    // Also the finished page's two-line advice, which has room down to "<-- Back to main menu".
    Label11 = new SpacedLinesLabel(QStringLiteral("Label11"), QStringLiteral("CPU Priority"), TSFinalwork);
    // The same font as makeStatus gives, set by hand because makeStatus can only make an AutoLabel
    // and this one is a SpacedLinesLabel.
    Label11->setFont(windowsFont(QStringLiteral("MS Sans Serif"), 12, true));
    setTextColor(Label11, QColor(0xFF, 0x80, 0x80));
    Label11->setBox(QRect(34, 174, 69, 13));

    Panel3 = new Shape(QStringLiteral("Panel3"), Qt::white, false, TSFinalwork);
    Panel3->setGeometry(36, 186, 422, 23);
    // Must come before the radio buttons are made. They inherit the panel's font, and makePriority
    // measures their captions with it; set later, the widths would belong to another font.
    Panel3->setFont(windowsFont(QStringLiteral("MS Sans Serif"), 11));
    setTextColor(Panel3, QColor(0xFF, 0x80, 0x80));
    RadioButton1 = makePriority(Panel3, "RadioButton1", PriorityTag::Idle, QRect(13, 6, 44, 17));
    RadioButton2 = makePriority(Panel3, "RadioButton2", PriorityTag::BelowNormal, QRect(64, 6, 90, 17));
    RadioButton3 = makePriority(Panel3, "RadioButton3", PriorityTag::Normal, QRect(157, 6, 57, 17));
    RadioButton4 = makePriority(Panel3, "RadioButton4", PriorityTag::High, QRect(229, 6, 57, 17));
    RadioButton5 = makePriority(Panel3, "RadioButton5", PriorityTag::RealTime, QRect(290, 6, 84, 17));
    // Normal is the priority in force until the user picks another one.
    RadioButton3->setChecked(true);
    // Each button's id is its PriorityTag, so the group's checkedId() gives the chosen priority
    // directly. No tag may be -1: Qt takes that as a request to make up an id of its own.
    m_priorityButtons = new QButtonGroup(this);
    for (QRadioButton* radio : {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5})
        m_priorityButtons->addButton(radio, radio->property("Tag").toInt());
    new RadioRowKeys(m_priorityButtons);

    Label24 = makeLink(TSFinalwork, "Label24", QStringLiteral("<-- Back"), QRect(15, 215, 57, 16));

    // Right of "<-- Back to main menu", below the priority panel: it hides no control.
    ProgressBar1 = new QProgressBar(TSFinalwork);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(180, 222, 278, 5);
    // A fixed scale of 1000 steps, so one step is a tenth of a percent: 437 stands for 43.7 %.
    // Bytes would not do as the range, since the bar counts in int and an ISO can exceed
    // 2,147,483,647 bytes.
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setTextVisible(false);
    // Its description carries the figures; the name says what they are about.
    ProgressBar1->setAccessibleName(QStringLiteral("Share of the ISO written"));
    ProgressBar1->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #C0C0C0; background: white; }"
                       "QProgressBar::chunk { background: #008080; }"));
    // A join page entered anew counts from zero; its state stays what the last join left.
    connect(PageControl1, &QStackedWidget::currentChanged, this, [this] {
        // The signal comes for every change of page, hence the test for this one. The worker test
        // keeps the bar of a running join from falling back to zero when the user returns to the
        // page.
        if (PageControl1->currentWidget() == TSFinalwork && !IsWorkerRunning())
            resetProgress();
    });
    // Left until the end, when the controls of this page exist and can be set to suit the state.
    setJoinState(JoinPageState::Ready);
}

void TFMain::buildManualChoosePage() {
    TSManualChoose = makePage(PageControl1, "TSManualChoose", Shape6, "Shape6");

    ListBox1 = new QListWidget(TSManualChoose);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(13, 118, 246, 91);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setFont(windowsFont(QStringLiteral("Tahoma"), 11));
    // Gives the rows a height of 13, of which the list's 91 pixels are seven times.
    // setItemDelegate takes no ownership of the delegate.
    ListBox1->setItemDelegate(new FixedRowHeight(13, ListBox1));
    // Lets the view measure one row and use the result for all. That holds only while the delegate
    // gives every row the same height.
    ListBox1->setUniformItemSizes(true);

    Label6 = makeLink(TSManualChoose, "Label6", QStringLiteral("Add Files..."), QRect(273, 121, 69, 16));
    Label7 = makeLink(TSManualChoose, "Label7", QStringLiteral("Remove the selected file"),
                      QRect(273, 143, 160, 16));
    Label8 = makeLink(TSManualChoose, "Label8", QStringLiteral("Raise this file"), QRect(273, 165, 86, 16));
    Label9 = makeLink(TSManualChoose, "Label9", QStringLiteral("Lower this file"), QRect(273, 187, 91, 16));
    Label33 = makeLink(TSManualChoose, "Label33", QStringLiteral("<-- Back"), QRect(18, 213, 57, 16));
    // Made as a plain label because it shows a figure and leads nowhere; it is also left out of
    // the tab order for that reason.
    Label34 = makeLabel(TSManualChoose, "Label34", QStringLiteral("Taille totale : 0 octets"),
                        QRect(104, 215, 126, 13), windowsFont(QStringLiteral("MS Sans Serif"), 11, true),
                        QColor(0xA4, 0x00, 0x00));
    Label34->setToolTip(QString::fromUtf8("Vérifier que vous avez asser de place sur votre disque dur"));
    Label10 = makeLink(TSManualChoose, "Label10", QStringLiteral("Continue -->"), QRect(377, 214, 84, 16));
}

// Needs all six pages built, since it uses their controls' pointers. A new control that takes the
// focus has to be entered in its page's row here.
void TFMain::setTabOrders() {
    // Top to bottom, then left to right, page after page. Qt skips the hidden pages and whatever is hidden
    // or disabled, so Tab goes round the page shown alone.
    const std::vector<QWidget*> pages[] = {
        {BitBtn1, Button1, Label31, Label32},
        {Label15, Label16, Label17},
        {Label18, MainFileHint, Label20},
        {Label21, Edit2, Label23, Label22},
        {Label25, Label26, Label27, Label28, RadioButton1, RadioButton2, RadioButton3, RadioButton4,
         RadioButton5, Label24},
        {ListBox1, Label6, Label7, Label8, Label9, Label33, Label10},
    };
    // Kept outside both loops so that the chain runs on from page to page: Label32, the last of
    // the welcome page, is followed by Label15, the first of the menu. The first control has
    // nothing before it and is only remembered.
    QWidget* previous = nullptr;
    for (const auto& page : pages) {
        for (QWidget* control : page) {
            if (previous != nullptr)
                setTabOrder(previous, control);
            previous = control;
        }
    }
}

// Puts the focus on the likeliest next step of the current page. It has to be called after the
// page was changed and its controls were shown or hidden, as it goes by what it finds at that
// moment.
void TFMain::focusMainAction() {
    QWidget* page = PageControl1->currentWidget();
    // Back on the page of the main file with parts already found, the next step is to continue.
    QWidget* const chooseGiAction = Label20->isVisibleTo(TSChooseGiFile) ? Label20 : Label18;
    // With no ISO file yet, the next step is to choose one.
    QWidget* const saveAction = Edit2->text().isEmpty() ? Label21 : Label22;
    // One row for each page. A page without a row would leave the focus where it was.
    const std::pair<QWidget*, QWidget*> mainActions[] = {
        {TSWelcome, BitBtn1}, {TSMainMenu, Label15},  {TSChooseGiFile, chooseGiAction},
        {TSSave, saveAction}, {TSFinalwork, Label25}, {TSManualChoose, Label6},
    };
    for (const auto& [sheet, action] : mainActions) {
        // isVisibleTo asks whether the control would show along with its page, so the answer is
        // right even before the window is on screen. A hidden action is passed over and the focus
        // stays put.
        if (sheet == page && action->isVisibleTo(page))
            action->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace velkor
