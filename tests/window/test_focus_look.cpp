// Focus you can see: a focused link is framed and a hovered one underlined (compared on screenshots of
// the window), one control at a time looks like the default, each page's first focus is its next step, and
// the arrow keys move the checked priority as in any group of radio buttons.
#include "window_access.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <gmock/gmock.h>

using namespace velkor;

namespace {

class FocusLook : public ShownWindowTest {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "no control has the focus";
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }
    // The window as the screen shows it around `control`, a few pixels beyond its box.
    QImage shot(QWidget* control, const char* name) const {
        const QRect box(control->mapTo(window.get(), QPoint(0, 0)), control->size());
        const QImage image = window->grab(box.adjusted(-2, -2, 2, 2)).toImage();
        // For a reader who wants to look: VELKOR_FOCUS_SHOTS=DIR keeps them as PNGs.
        const QString folder = qEnvironmentVariable("VELKOR_FOCUS_SHOTS");
        if (!folder.isEmpty())
            image.save(folder + QLatin1Char('/') + control->objectName() + QLatin1Char('-') + name + ".png");
        return image;
    }
};

// Pixels on the edge of the control's own box that differ between two pictures of it.
int edgePixelsThatDiffer(const QImage& a, const QImage& b) {
    int differ = 0;
    const QRect box = a.rect().adjusted(2, 2, -3, -3);
    for (int x = box.left(); x <= box.right(); ++x) {
        for (int y : {box.top(), box.bottom()})
            differ += a.pixelColor(x, y) != b.pixelColor(x, y);
    }
    for (int y = box.top() + 1; y < box.bottom(); ++y) {
        for (int x : {box.left(), box.right()})
            differ += a.pixelColor(x, y) != b.pixelColor(x, y);
    }
    return differ;
}

// The control's box without its edge, where the focus frame is drawn: the text alone.
QImage insideEdge(const QImage& shot) {
    return shot.copy(shot.rect().adjusted(3, 3, -4, -4));
}

TEST_F(FocusLook, AFocusedLinkIsDrawnApartFromAHoveredOne) {
    press(Qt::Key_Return);
    ASSERT_EQ(ui::pages(*window)->currentWidget(), ui::mainMenuPage(*window));
    LinkLabel* link = ui::manualLink(*window);
    ASSERT_EQ(QApplication::focusWidget(), ui::automaticLink(*window));
    const QImage plain = shot(link, "plain");

    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(link, &enter);
    const QImage hovered = shot(link, "hovered");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);

    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), link);
    const QImage focused = shot(link, "focused");

    EXPECT_NE(hovered, plain) << "hovering shows nothing";
    EXPECT_NE(focused, hovered) << "the focus looks like the pointer";
    // The pointer underlines the text; the focus frames the box and leaves the text as it was.
    EXPECT_GT(edgePixelsThatDiffer(focused, hovered), 40) << "no frame around the focused link";
    EXPECT_GT(edgePixelsThatDiffer(focused, plain), 40) << "no frame around the focused link";
    EXPECT_EQ(insideEdge(focused), insideEdge(plain)) << "the focus changes the text";
    EXPECT_FALSE(link->font().underline()) << "the focus underlines the link with the pointer away";

    // Hovered while focused, it keeps the focus frame and gains the underline.
    QApplication::sendEvent(link, &enter);
    const QImage both = shot(link, "focused-and-hovered");
    EXPECT_GT(edgePixelsThatDiffer(both, hovered), 40) << "the pointer takes the focus frame away";
    EXPECT_EQ(insideEdge(both), insideEdge(hovered)) << "the pointer does not underline the focused link";
    QApplication::sendEvent(link, &leave);
}

// What looks like the default: a button drawn as the default, or the focused link, which Return clicks.
int defaultLooking(const MainWindow& window) {
    int count = 0;
    for (QPushButton* button : {ui::startButton(window), ui::donateButton(window)})
        count += button->isDefault();
    count += qobject_cast<LinkLabel*>(QApplication::focusWidget()) != nullptr;
    return count;
}

TEST_F(FocusLook, OneControlAtATimeLooksLikeTheDefault) {
    ASSERT_EQ(QApplication::focusWidget(), ui::startButton(*window));
    // Round the welcome page twice, forwards and backwards: the two buttons and the two contact links.
    for (int key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        for (int step = 0; step < 8; ++step) {
            EXPECT_EQ(defaultLooking(*window), 1)
                << "with the focus on " << QApplication::focusWidget()->objectName().toStdString();
            press(key);
        }
    }
    // Return clicks what has the focus, and nothing else.
    ASSERT_EQ(QApplication::focusWidget(), ui::startButton(*window));
    press(Qt::Key_Return);
    EXPECT_EQ(ui::pages(*window)->currentWidget(), ui::mainMenuPage(*window));
}

TEST_F(FocusLook, TheSavePageFocusesBrowseUntilThereIsAnIsoFileThenContinue) {
    makeFile("a.bin", 3);
    makeFile("b.bin", 4);
    press(Qt::Key_Return);
    velkor::testing::MainWindowAccess::chooseManualRoad(*window, ui::manualLink(*window));
    velkor::testing::MainWindowAccess::addFiles(*window, {path("a.bin"), path("b.bin")});
    velkor::testing::MainWindowAccess::continueFromManualList(*window, ui::manualContinueLink(*window));
    ASSERT_EQ(ui::pages(*window)->currentWidget(), ui::outputPage(*window));
    ASSERT_TRUE(ui::outputPath(*window)->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), ui::browseOutputLink(*window));

    dialogAnswers.push_back({path("joined.iso")});
    press(Qt::Key_Return);
    EXPECT_EQ(ui::outputPath(*window)->text(), path("joined.iso"));
    EXPECT_EQ(QApplication::focusWidget(), ui::outputContinueLink(*window));
}

TEST_F(FocusLook, ArrowKeysMoveTheCheckedPriority) {
    ui::pages(*window)->setCurrentWidget(ui::joinPage(*window));
    // Enabled as a running join enables it.
    ui::priorityPanel(*window)->setEnabled(true);
    ui::normalPriority(*window)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ui::normalPriority(*window)->isChecked());
    press(Qt::Key_Left);
    EXPECT_TRUE(ui::belowNormalPriority(*window)->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), ui::belowNormalPriority(*window));
    press(Qt::Key_Left);
    EXPECT_TRUE(ui::idlePriority(*window)->isChecked());
    press(Qt::Key_Right);
    press(Qt::Key_Down);
    EXPECT_TRUE(ui::normalPriority(*window)->isChecked());
    press(Qt::Key_Up);
    EXPECT_TRUE(ui::belowNormalPriority(*window)->isChecked());
    EXPECT_FALSE(ui::normalPriority(*window)->isChecked());
}

} // namespace
