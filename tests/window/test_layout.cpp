// The window, the banner and every control of the six pages.
#include "Main/Pictures.h"
#include "box_answerer.h"
#include "window_access.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QStackedWidget>

using namespace velkor;

namespace {

// Checks how a newly built window looks before a join has run. One table gives the page, place,
// smallest size, text and visibility of each listed control, and a single parameterised test looks
// the control up by object name and compares it. Further tests cover the window frame and banner,
// the starting values of the controls, the common look of the links, labels that grow with their
// text, and the underline under the pointer. Each of these tests builds its own window, so no
// change carries over to the next. The last test needs no window and decodes the banner picture
// alone.
struct ControlCase {
    const char* page;
    const char* name;
    int left, top, width, height;
    const char* text; // nullptr: not a text control
    bool visible;
};

// Lets GoogleTest print a failing row by its control name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const ControlCase& c) {
    return out << c.name;
}

// Labels, buttons and line edits have no common text() in QWidget, so the real class is tried in
// turn; any other widget gives a null string.
QString textOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    return {};
}

class Controls : public WindowTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(Controls, SitsOnItsPageWithItsPlaceTextAndVisibility) {
    const ControlCase& c = GetParam();
    MainWindow window;
    // The search stops at direct children, so the page itself must sit in the page container under
    // this name.
    auto* page = ui::pages(window)->findChild<QWidget*>(c.page, Qt::FindDirectChildrenOnly);
    ASSERT_NE(page, nullptr);
    // This search goes through all levels, so a control nested in a panel is found too.
    auto* control = page->findChild<QWidget*>(c.name);
    ASSERT_NE(control, nullptr) << c.name << " not on " << c.page;
    // pos() counts from the control's direct parent, so the row of a nested control gives its
    // place inside that parent, not on the page.
    EXPECT_EQ(control->pos(), QPoint(c.left, c.top));
    // Our faces may be wider than the original ones: a control may grow, never shrink below its box.
    EXPECT_GE(control->width(), c.width);
    EXPECT_GE(control->height(), c.height);
    // The box in the table is only a lower limit. A label must also be as large as its size hint,
    // which depends on the font in use, or part of its text would be cut off.
    if (auto* label = qobject_cast<QLabel*>(control)) {
        EXPECT_GE(label->width(), label->sizeHint().width()) << "text clipped";
        EXPECT_GE(label->height(), label->sizeHint().height()) << "text clipped";
    }
    // An empty text is still compared: Edit2 has "" and must start empty, while Shape1 has nullptr
    // and is skipped.
    if (c.text != nullptr) {
        // The table holds UTF-8, needed for accented texts such as the one of Label1.
        EXPECT_EQ(textOf(control), QString::fromUtf8(c.text));
    }
    // Asked relative to the page, because the window is not shown and five of the six pages are
    // not current.
    EXPECT_EQ(control->isVisibleTo(page), c.visible);
}

// Left and top must match exactly, width and height are minimums. The rows marked false are all on
// TSChooseGiFile, where at the start only the shape and "Browse..." are visible.
const ControlCase AllControls[] = {
    {"TSWelcome", "Shape1", 0, 0, 479, 238, nullptr, true},
    {"TSWelcome", "Label12", 16, 118, 42, 13, "About :", true},
    {"TSWelcome", "Label29", 24, 134, 76, 16, "A. Kervennic", true},
    {"TSWelcome", "Label30", 24, 153, 59, 16, "J. Moréal", true},
    {"TSWelcome", "Label13", 13, 175, 59, 13, "Contacts :", true},
    {"TSWelcome", "Label31", 24, 192, 85, 16, "velkor@example.org", true},
    {"TSWelcome", "Label32", 24, 212, 112, 16, "https://velkor.example.org/", true},
    {"TSWelcome", "BitBtn1", 237, 137, 131, 25, "Start", true},
    {"TSWelcome", "Button1", 237, 170, 131, 25, "Donate...", true},
    {"TSMainMenu", "Shape5", 0, 0, 479, 238, nullptr, true},
    {"TSMainMenu", "Label15", 34, 130, 165, 16, "Automatic Concatenation", true},
    {"TSMainMenu", "Label16", 34, 165, 144, 16, "Manual Concatenation", true},
    {"TSMainMenu", "Label17", 34, 201, 202, 16, "What is a concatenation \\ Help", true},
    {"TSChooseGiFile", "Shape2", 0, 0, 479, 238, nullptr, true},
    {"TSChooseGiFile", "Label18", 20, 119, 60, 16, "Browse...", true},
    {"TSChooseGiFile", "Edit1", 327, 117, 121, 21, "Edit1", false},
    {"TSChooseGiFile", "Panel2", 33, 143, 6, 84, nullptr, false},
    {"TSChooseGiFile", "Label19", 44, 145, 107, 16, "fichier valide : -", false},
    {"TSChooseGiFile", "Label2", 44, 166, 107, 16, "fichier valide : -", false},
    {"TSChooseGiFile", "Label1", 44, 187, 181, 16, "Nombre de part trouvées :", false},
    {"TSChooseGiFile", "Label5", 44, 208, 92, 16, "Taille totale :", false},
    {"TSChooseGiFile", "Label20", 372, 211, 84, 16, "Continue -->", false},
    {"TSSave", "Shape3", 0, 0, 479, 238, nullptr, true},
    {"TSSave", "Label21", 20, 128, 60, 16, "Browse...", true},
    {"TSSave", "Edit2", 30, 157, 429, 21, "", true},
    {"TSSave", "Label23", 15, 211, 57, 16, "<-- Back", true},
    {"TSSave", "Label22", 372, 211, 84, 16, "Continue -->", true},
    {"TSFinalwork", "Shape4", 0, 0, 479, 238, nullptr, true},
    {"TSFinalwork", "Label25", 12, 118, 157, 16, "Start the concatenation", true},
    {"TSFinalwork", "Label26", 213, 118, 39, 16, "Pause", true},
    {"TSFinalwork", "Label27", 302, 119, 51, 16, "Resume", true},
    {"TSFinalwork", "Label28", 393, 118, 42, 16, "Cancel", true},
    {"TSFinalwork", "Label4", 34, 140, 74, 13, "State : ready", true},
    {"TSFinalwork", "Label3", 34, 157, 114, 13, "Current File : [none]", true},
    {"TSFinalwork", "Label11", 34, 174, 69, 13, "CPU Priority", true},
    {"TSFinalwork", "Panel3", 36, 186, 422, 23, nullptr, true},
    {"TSFinalwork", "RadioButton1", 13, 6, 44, 17, "Idle", true},
    {"TSFinalwork", "RadioButton2", 64, 6, 90, 17, "Below Normal", true},
    {"TSFinalwork", "RadioButton3", 157, 6, 57, 17, "Normal", true},
    {"TSFinalwork", "RadioButton4", 229, 6, 57, 17, "High", true},
    {"TSFinalwork", "RadioButton5", 290, 6, 84, 17, "Real Time", true},
    {"TSFinalwork", "Label24", 15, 215, 57, 16, "<-- Back", true},
    {"TSManualChoose", "Shape6", 0, 0, 479, 238, nullptr, true},
    {"TSManualChoose", "ListBox1", 13, 118, 246, 91, nullptr, true},
    {"TSManualChoose", "Label6", 273, 121, 69, 16, "Add Files...", true},
    {"TSManualChoose", "Label7", 273, 143, 160, 16, "Remove the selected file", true},
    {"TSManualChoose", "Label8", 273, 165, 86, 16, "Raise this file", true},
    {"TSManualChoose", "Label9", 273, 187, 91, 16, "Lower this file", true},
    {"TSManualChoose", "Label33", 18, 213, 57, 16, "<-- Back", true},
    {"TSManualChoose", "Label34", 104, 215, 126, 13, "Taille totale : 0 octets", true},
    {"TSManualChoose", "Label10", 377, 214, 84, 16, "Continue -->", true},
};

// The control name becomes the test name, so it must be unique across all pages and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, Controls, ::testing::ValuesIn(AllControls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, WindowIsFixedAndPlacedWithTheBannerOverSixPagesInOrder) {
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), "Velkor v2.0");
    EXPECT_EQ(window.size(), QSize(487, 248));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.pos(), QPoint(193, 103));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0xD4, 0xD0, 0xC8));

    const QStringList order = {"TSWelcome", "TSMainMenu",  "TSChooseGiFile",
                               "TSSave",    "TSFinalwork", "TSManualChoose"};
    // Must stop the test on a mismatch: widget(i) returns null past the last page, and the loop
    // dereferences it.
    ASSERT_EQ(ui::pages(window)->count(), order.size());
    for (int i = 0; i < order.size(); ++i) {
        QWidget* page = ui::pages(window)->widget(i);
        EXPECT_EQ(page->objectName(), order[i]);
        // The 479 x 238 page lies in a 487 x 248 container, which leaves 4 pixels at the left, top
        // and right and 6 at the bottom.
        EXPECT_EQ(page->geometry(), QRect(4, 4, 479, 238)) << order[i].toStdString();
    }
    EXPECT_EQ(ui::pages(window)->currentWidget(), ui::welcomePage(window));
    EXPECT_EQ(ui::pages(window)->geometry(), QRect(0, 0, 487, 248));
    // The container's own layout agrees once the window is shown.
    window.show();
    // Showing the window runs the layouts, which could move a page that had only been placed by
    // hand.
    EXPECT_EQ(ui::welcomePage(window)->geometry(), QRect(4, 4, 479, 238));
    closeWithoutQuestion(window);

    // The banner covers window rows 10 to 113. Pages start at row 4, so on a page these are rows 6
    // to 109, and the topmost control placed below it in the table starts at 117.
    EXPECT_EQ(ui::banner(window)->geometry(), QRect(8, 10, 469, 104));
    EXPECT_EQ(ui::banner(window)->parentWidget(), &window);
    // The banner is stacked above the page container, so it covers the top of every page.
    EXPECT_GT(window.children().indexOf(ui::banner(window)), window.children().indexOf(ui::pages(window)));
    EXPECT_EQ(ui::bannerPicture(window)->geometry(), QRect(4, 4, 459, 94));
    EXPECT_TRUE(ui::bannerPicture(window)->hasScaledContents());
    // Scaled contents are stretched when painted, so the pixmap keeps its own 425 x 150 although
    // the label is 459 x 94.
    EXPECT_EQ(ui::bannerPicture(window)->pixmap().size(), QSize(425, 150));
    EXPECT_EQ(ui::bannerTitle(window)->pos(), QPoint(29, 74));
    EXPECT_EQ(ui::bannerTitle(window)->text(), "Version 2.0");
    EXPECT_EQ(ui::bannerTitle(window)->palette().color(QPalette::WindowText), QColor(0x66, 0xCD, 0xFF));
    EXPECT_TRUE(ui::bannerTitle(window)->font().bold());
    // pixelSize() gives -1 for a font sized in points, so this also requires a size in pixels.
    EXPECT_EQ(ui::bannerTitle(window)->font().pixelSize(), 16);
}

TEST_F(WindowTest, ControlsStartInTheirStates) {
    MainWindow window;
    // The same expectation as the Ready row in test_join_state.cpp: the panel is visible but
    // cannot be used yet.
    EXPECT_FALSE(ui::priorityPanel(window)->isEnabled());
    EXPECT_TRUE(ui::normalPriority(window)->isChecked());
    // The order matters: the index of each button is the Tag it must carry, from 0 for idle to 4
    // for real time, with normal at 2.
    const QRadioButton* radios[] = {ui::idlePriority(window), ui::belowNormalPriority(window),
                                    ui::normalPriority(window), ui::highPriority(window),
                                    ui::realTimePriority(window)};
    for (int tag = 0; tag < 5; ++tag) {
        EXPECT_EQ(radios[tag]->property("Tag").toInt(), tag);
        EXPECT_EQ(radios[tag]->palette().color(QPalette::WindowText), QColor(0xFF, 0x80, 0x80));
    }
    EXPECT_TRUE(ui::outputPath(window)->isReadOnly());
    EXPECT_EQ(ui::outputPath(window)->palette().color(QPalette::Base), QColor(0xD7, 0xF2, 0xFF));
    EXPECT_EQ(ui::partsList(window)->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(ui::mailLink(window)->hint, "mailto:velkor@example.org");
    EXPECT_EQ(ui::webLink(window)->hint, "https://velkor.example.org/");
    EXPECT_TRUE(ui::mailLink(window)->toolTip().isEmpty()) << "the addresses are not shown as tips";
    EXPECT_EQ(ui::manualTotalLabel(window)->toolTip(),
              QString::fromUtf8("Vérifier que vous avez asser de place sur votre disque dur"));
    EXPECT_EQ(ui::outputPage(window)->Tag, 0);
    EXPECT_FALSE(window.wantsFreshWindow());
    EXPECT_TRUE(window.inputs().files().empty());
    // The sets' own filter comes first; test_open_dialog.cpp tells what it offers.
    const QStringList openFilters = velkor::testing::MainWindowAccess::openDialog(window).filter.split(";;");
    // Qt separates filters with ";;". The count is asserted because the next lines index into the
    // list.
    ASSERT_EQ(openFilters.size(), 3);
    EXPECT_TRUE(openFilters[0].startsWith("Disc image sets (*.gi ")) << openFilters[0].toStdString();
    EXPECT_EQ(openFilters.mid(1), QStringList({"Global Image Files (*.gi) (*.gi)", "Tous les fichiers (*)"}));
    EXPECT_EQ(velkor::testing::MainWindowAccess::saveDialog(window).filter,
              "Fichier image disque ISO (*.iso) (*.iso);;Tous les fichiers (*)");
}

TEST_F(WindowTest, EveryLinkHasTheLinkLook) {
    MainWindow window;
    // The mail and web links are not in this list; their hover behaviour is covered by Hover
    // below.
    for (LinkLabel* link :
         {ui::automaticLink(window), ui::manualLink(window), ui::helpLink(window),
          ui::browseMainFileLink(window), ui::mainFileContinueLink(window), ui::browseOutputLink(window),
          ui::outputContinueLink(window), ui::outputBackLink(window), ui::joinBackLink(window),
          ui::startJoinLink(window), ui::pauseLink(window), ui::resumeLink(window), ui::cancelLink(window),
          ui::addFilesLink(window), ui::removeFileLink(window), ui::raiseFileLink(window),
          ui::lowerFileLink(window), ui::manualContinueLink(window), ui::manualBackLink(window)}) {
        // All links share the same checks, so the trace is what tells which one failed.
        SCOPED_TRACE(link->objectName().toStdString());
        EXPECT_TRUE(link->font().bold());
        EXPECT_EQ(link->font().pixelSize(), 13);
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_FALSE(link->autoFillBackground());
    }
}

TEST_F(WindowTest, ALabelGrowsToALongerTextKeepingItsCorner) {
    MainWindow window;
    // This text needs far more than the 57 pixels of the original box. The corner must stay at 15,
    // 215 while the width follows the size hint.
    ui::joinBackLink(window)->setText("<-- Back to main menu");
    EXPECT_EQ(ui::joinBackLink(window)->pos(), QPoint(15, 215));
    EXPECT_GE(ui::joinBackLink(window)->width(), ui::joinBackLink(window)->sizeHint().width());
    ui::priorityHeading(window)->setText(
        "You may test your ISO before burning it, either with a disk emulator \r\nor a rewritable disk.");
    EXPECT_EQ(ui::priorityHeading(window)->pos(), QPoint(34, 174));
    EXPECT_GE(ui::priorityHeading(window)->height(), ui::priorityHeading(window)->sizeHint().height());
    // More than one and a half lines proves that both lines count: with a line height of 16 the
    // limit is 24, which one line of 16 misses and two lines of 32 pass.
    EXPECT_GT(ui::priorityHeading(window)->height(),
              3 * ui::priorityHeading(window)->fontMetrics().height() / 2);
}

// The parameter is the object name of a link.
class Hover : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Hover, PointerOverALinkUnderlinesItAndLeavingRemovesItKeepingBold) {
    MainWindow window;
    auto* link = window.findChild<LinkLabel*>(GetParam());
    ASSERT_NE(link, nullptr);
    // Boldness is remembered rather than assumed, so the test holds for links of either weight and
    // catches a hover that replaces the whole font.
    const bool bold = link->font().bold();
    // The events are made by hand and sendEvent delivers them before it returns, so no real
    // pointer or visible window is needed and the font can be read at once.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->font().bold(), bold);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->font().underline());
    EXPECT_EQ(link->font().bold(), bold);
}

// The links come from different pages, and two of them, Label31 and Label32, are the addresses on
// the welcome page.
INSTANTIATE_TEST_SUITE_P(Links, Hover,
                         ::testing::Values("Label15", "Label24", "Label10", "Label31", "Label32"));

TEST(Pictures, TheEmbeddedBannerDecodesAndBadDataGivesNoImage) {
    const QImage banner = bannerImage();
    EXPECT_EQ(banner.size(), QSize(425, 150));
    // This starts like a JFIF file but ends after twelve bytes, so a decoder that judged by the
    // opening alone would not notice. The other input, five plain characters, is wrong from its
    // first byte. Both must give a null image.
    const unsigned char notJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01};
    EXPECT_TRUE(decodeJpeg(notJpeg, sizeof notJpeg).isNull());
    EXPECT_TRUE(decodeJpeg(reinterpret_cast<const unsigned char*>("hello"), 5).isNull());
}

} // namespace
