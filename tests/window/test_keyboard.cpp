// The window by keyboard alone: the manual road (the automatic one is a row of test_roads.cpp), the Tab order
// of every page, the focus on each page's main action and its look, the keys that click a link, the manual
// list's keys, and what screen readers are told.
#include "box_answerer.h"
#include "join_steps.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <algorithm>
#include <deque>
#include <vector>

using namespace velkor;

namespace {

std::string nameOf(const QWidget* control) {
    return control != nullptr ? control->objectName().toStdString() : "(none)";
}

// The controls of a page that Tab can reach now, top to bottom and then left to right; tops a few pixels
// apart still make one row.
std::vector<QWidget*> visualOrder(QWidget* page) {
    std::vector<QWidget*> controls;
    for (QWidget* control : page->findChildren<QWidget*>()) {
        if (control->isVisible() && control->isEnabled() &&
            (control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            controls.push_back(control);
    }
    const auto place = [page](const QWidget* control) { return control->mapTo(page, QPoint(0, 0)); };
    std::sort(controls.begin(), controls.end(),
              [&](const QWidget* a, const QWidget* b) { return place(a).y() < place(b).y(); });
    std::vector<std::pair<int, QWidget*>> rows;
    int row = 0;
    int rowTop = controls.empty() ? 0 : place(controls.front()).y();
    for (QWidget* control : controls) {
        if (place(control).y() - rowTop > 4) {
            ++row;
            rowTop = place(control).y();
        }
        rows.emplace_back(row, control);
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : place(a.second).x() < place(b.second).x();
    });
    std::vector<QWidget*> ordered;
    for (const auto& [rowNumber, control] : rows)
        ordered.push_back(control);
    return ordered;
}

class Keyboard : public ShownWindowTest {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    std::string focused() const { return nameOf(QApplication::focusWidget()); }
    // A key as the user types it: to the control that has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "no control has the focus";
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }
    // Tab or Shift+Tab until the control named has the focus; fails when it never comes.
    void tabTo(const char* name, bool backwards = false) {
        for (int step = 0; step < 12 && focused() != name; ++step)
            press(backwards ? Qt::Key_Backtab : Qt::Key_Tab);
        ASSERT_EQ(focused(), name);
    }
    QStringList listed() const {
        QStringList names;
        for (int row = 0; row < ui::partsList(*window)->model()->rowCount(); ++row)
            names << ui::partsList(*window)->model()->index(row, 0).data().toString();
        return names;
    }
    // Makes the parts of disc.gi, together a whole image, and returns what joining them gives.
    QByteArray makeParts(int count) {
        QStringList parts;
        for (int part = 1; part <= count; ++part) {
            parts << path(QString("disc (1%1).gi").arg(part));
            writeDistinctContent(parts.back(), 70000 + part);
        }
        return markWholeInOrder(parts);
    }
};

// Space on "Pause" must not leave the focus on "Cancel", where a second Space would stop the join.
TEST_F(Keyboard, PauseAndResumeHandTheFocusToTheNextStepOfTheJoin) {
    const QByteArray expected = makeParts(3);
    dialogAnswers.push_back({path("disc.gi")});
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    press(Qt::Key_Space);
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    ASSERT_EQ(page(), ui::joinPage(*window));
    BoxAnswerer answerer({Reply::Ok});
    press(Qt::Key_Return);
    // No event has been handled since the start, so the join is still running, whatever its size.
    EXPECT_EQ(focused(), "Label26");
    press(Qt::Key_Space);
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : paused");
    EXPECT_EQ(focused(), "Label27");
    press(Qt::Key_Space);
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : Concatening...");
    EXPECT_EQ(focused(), "Label26");
    ASSERT_TRUE(joinFinishes(*window));
    EXPECT_TRUE(readAll(path("disc.iso")) == expected);
    // The finished box took the focus for a while; the window keeps what it gets back.
    EXPECT_EQ(nameOf(window->focusWidget()), "Label24") << "the way on once the join has finished";
}

TEST_F(Keyboard, ManualRoadBuildsOrdersAndJoinsTheListByKeysAlone) {
    const QByteArray a = writeDistinctContent(path("a.bin"), 100000);
    const QByteArray b = writeDistinctContent(path("b.bin"), 3);
    const QByteArray c = writeDistinctContent(path("c.bin"), 61441);
    writeDistinctContent(path("d.bin"), 10);
    press(Qt::Key_Return);
    tabTo("Label16");
    press(Qt::Key_Return);
    ASSERT_EQ(page(), ui::manualPage(*window));
    EXPECT_EQ(focused(), "Label6");
    dialogAnswers.push_back({path("a.bin"), path("b.bin"), path("c.bin"), path("d.bin")});
    press(Qt::Key_Return);
    ASSERT_EQ(listed(), QStringList({"a.bin", "b.bin", "c.bin", "d.bin"}));
    EXPECT_EQ(window->inputs().totalSize(), 100000 + 3 + 61441 + 10);

    press(Qt::Key_Backtab);
    ASSERT_EQ(focused(), "ListBox1");
    press(Qt::Key_End);
    press(Qt::Key_Delete);
    EXPECT_EQ(listed(), QStringList({"a.bin", "b.bin", "c.bin"}));
    EXPECT_EQ(window->inputs().totalSize(), 100000 + 3 + 61441);
    // c to the top, then a below b: c, b, a. The removal left no entry current, and the list's first key
    // then picks the first entry.
    press(Qt::Key_End);
    press(Qt::Key_End);
    press(Qt::Key_Up, Qt::ControlModifier);
    press(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(listed(), QStringList({"c.bin", "a.bin", "b.bin"}));
    press(Qt::Key_Down);
    press(Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(listed(), QStringList({"c.bin", "b.bin", "a.bin"}));
    EXPECT_EQ(window->inputs().files(),
              (std::vector<std::string>{path("c.bin").toStdString(), path("b.bin").toStdString(),
                                        path("a.bin").toStdString()}));

    tabTo("Label10", true);
    press(Qt::Key_Return);
    ASSERT_EQ(page(), ui::outputPage(*window));
    // No ISO file yet: the next step is "Browse...", and once it has one, "Continue -->".
    EXPECT_EQ(focused(), "Label21");
    dialogAnswers.push_back({path("joined")});
    press(Qt::Key_Space);
    EXPECT_EQ(ui::outputPath(*window)->text(), path("joined.iso"));
    EXPECT_EQ(focused(), "Label22");
    press(Qt::Key_Return);
    ASSERT_EQ(page(), ui::joinPage(*window));
    BoxAnswerer answerer({Reply::Ok});
    press(Qt::Key_Space);
    ASSERT_TRUE(joinFinishes(*window));
    EXPECT_TRUE(readAll(path("joined.iso")) == c + b + a);
}

// A page, how to reach it by clicks, and the control that has the focus when it is shown.
struct PageVisit {
    const char* label;
    std::vector<const char*> clicks;
    const char* mainAction;
};

void PrintTo(const PageVisit& visit, std::ostream* out) {
    *out << visit.label;
}

class TabOrder : public Keyboard, public ::testing::WithParamInterface<PageVisit> {};

TEST_P(TabOrder, VisitsEveryControlShownInVisualOrderBothWaysFromTheMainAction) {
    makeParts(2);
    dialogAnswers.push_back({path("disc.gi")});
    for (const char* name : GetParam().clicks) {
        auto* control = window->findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name;
        click(control);
    }
    ASSERT_EQ(focused(), GetParam().mainAction);

    for (auto* link : page()->findChildren<LinkLabel*>()) {
        if (link->isVisible()) {
            EXPECT_EQ(link->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << nameOf(link) << " is out of reach";
        }
    }
    const std::vector<QWidget*> order = visualOrder(page());
    const auto start = std::find(order.begin(), order.end(), QApplication::focusWidget());
    ASSERT_NE(start, order.end());
    std::vector<std::string> expected;
    for (std::size_t step = 1; step <= order.size(); ++step)
        expected.push_back(
            nameOf(order[(static_cast<std::size_t>(start - order.begin()) + step) % order.size()]));

    std::vector<std::string> forwards;
    for (std::size_t step = 0; step < order.size(); ++step) {
        press(Qt::Key_Tab);
        forwards.push_back(focused());
    }
    EXPECT_EQ(forwards, expected);

    std::vector<std::string> backwards;
    for (std::size_t step = 0; step < order.size(); ++step) {
        press(Qt::Key_Backtab);
        backwards.push_back(focused());
    }
    std::vector<std::string> reversed(expected.rbegin() + 1, expected.rend());
    reversed.push_back(expected.back());
    EXPECT_EQ(backwards, reversed);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TabOrder,
    ::testing::Values(
        PageVisit{"Welcome", {}, "BitBtn1"}, PageVisit{"MainMenu", {"BitBtn1"}, "Label15"},
        PageVisit{"ChooseGiFile", {"BitBtn1", "Label15"}, "Label18"},
        PageVisit{"ChooseGiFileWithParts", {"BitBtn1", "Label15", "Label18"}, "Label20"},
        PageVisit{"Save", {"BitBtn1", "Label15", "Label18", "Label20"}, "Label22"},
        PageVisit{"Finalwork", {"BitBtn1", "Label15", "Label18", "Label20", "Label22"}, "Label25"},
        PageVisit{"ManualChoose", {"BitBtn1", "Label16"}, "Label6"},
        PageVisit{"BackToChooseGiFile", {"BitBtn1", "Label15", "Label18", "Label20", "Label23"}, "Label20"}),
    [](const ::testing::TestParamInfo<PageVisit>& info) { return std::string(info.param.label); });

class ClickKeys : public Keyboard,
                  public ::testing::WithParamInterface<std::pair<int, Qt::KeyboardModifiers>> {};

TEST_P(ClickKeys, ClickTheFocusedLinkOncePerPressButNotWhenHeld) {
    press(Qt::Key_Return);
    ASSERT_EQ(focused(), "Label15");
    const auto [key, modifiers] = GetParam();
    QKeyEvent held(QEvent::KeyPress, key, modifiers, QString(), true);
    QApplication::sendEvent(ui::automaticLink(*window), &held);
    EXPECT_EQ(page(), ui::mainMenuPage(*window)) << "a held key repeats; only its first press clicks";
    press(key, modifiers);
    EXPECT_EQ(page(), ui::mainFilePage(*window));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ClickKeys,
    ::testing::Values(std::pair<int, Qt::KeyboardModifiers>{Qt::Key_Return, Qt::NoModifier},
                      std::pair<int, Qt::KeyboardModifiers>{Qt::Key_Enter, Qt::KeypadModifier},
                      std::pair<int, Qt::KeyboardModifiers>{Qt::Key_Space, Qt::NoModifier}));

TEST_F(Keyboard, OtherKeysOnALinkClickNothing) {
    press(Qt::Key_Return);
    ASSERT_EQ(focused(), "Label15");
    for (const auto& [key, modifiers] :
         std::vector<std::pair<int, Qt::KeyboardModifiers>>{{Qt::Key_A, Qt::NoModifier},
                                                            {Qt::Key_Return, Qt::ControlModifier},
                                                            {Qt::Key_Space, Qt::AltModifier}})
        press(key, modifiers);
    EXPECT_EQ(page(), ui::mainMenuPage(*window));
}

TEST_F(Keyboard, AFocusedLinkIsUnderlinedOnlyUnderThePointer) {
    press(Qt::Key_Return);
    ASSERT_EQ(focused(), "Label15");
    EXPECT_FALSE(ui::automaticLink(*window)->font().underline());
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), "Label16");
    EXPECT_FALSE(ui::manualLink(*window)->font().underline());
    EXPECT_TRUE(ui::manualLink(*window)->font().bold());

    // The pointer over the focused link underlines it, and leaving takes the underline away.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(ui::manualLink(*window), &enter);
    EXPECT_TRUE(ui::manualLink(*window)->font().underline());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ui::manualLink(*window), &leave);
    EXPECT_FALSE(ui::manualLink(*window)->font().underline());
    // The pointer still over a link keeps it underlined when the focus leaves.
    QApplication::sendEvent(ui::manualLink(*window), &enter);
    press(Qt::Key_Tab);
    EXPECT_TRUE(ui::manualLink(*window)->font().underline());
    QApplication::sendEvent(ui::manualLink(*window), &leave);
    EXPECT_FALSE(ui::manualLink(*window)->font().underline());
}

TEST_F(Keyboard, AMouseClickLeavesNoFocusUnderlineBehind) {
    click(ui::startButton(*window));
    click(ui::manualLink(*window));
    ASSERT_EQ(page(), ui::manualPage(*window));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ui::manualLink(*window), &leave);
    EXPECT_FALSE(ui::manualLink(*window)->font().underline());
    EXPECT_EQ(ui::manualLink(*window)->focusPolicy(), Qt::TabFocus);
}

TEST_F(Keyboard, ManualListKeysWorkOnlyOnASelectedEntry) {
    press(Qt::Key_Return);
    tabTo("Label16");
    press(Qt::Key_Return);
    dialogAnswers.push_back({path("a.bin"), path("b.bin")});
    writeDistinctContent(path("a.bin"), 5);
    writeDistinctContent(path("b.bin"), 7);
    press(Qt::Key_Return);
    press(Qt::Key_Backtab);
    ASSERT_EQ(focused(), "ListBox1");
    ui::partsList(*window)->clearSelection();
    press(Qt::Key_Delete);
    press(Qt::Key_Up, Qt::ControlModifier);
    press(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(listed(), QStringList({"a.bin", "b.bin"}));
    EXPECT_EQ(window->inputs().totalSize(), 12);
    // Plain arrows still move the selection, and the list keeps the focus.
    press(Qt::Key_Home);
    press(Qt::Key_Down);
    EXPECT_EQ(ui::partsList(*window)->currentIndex().row(), 1);
    press(Qt::Key_Delete);
    EXPECT_EQ(listed(), QStringList({"a.bin"}));
    EXPECT_EQ(window->inputs().totalSize(), 5);
    EXPECT_EQ(focused(), "ListBox1");
}

TEST_F(Keyboard, ScreenReadersSeeLinksAsButtonsNamedByTheirTextThatPressClicks) {
    click(ui::startButton(*window));
    for (LinkLabel* link : window->findChildren<LinkLabel*>()) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(link);
        ASSERT_NE(face, nullptr) << nameOf(link);
        EXPECT_EQ(face->role(), QAccessible::Button) << nameOf(link);
        EXPECT_EQ(face->text(QAccessible::Name), link->text()) << nameOf(link);
        ASSERT_NE(face->actionInterface(), nullptr) << nameOf(link);
        EXPECT_TRUE(
            face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
            << nameOf(link);
    }
    // Hidden, "Continue -->" cannot be pressed.
    QAccessible::queryAccessibleInterface(ui::automaticLink(*window))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(page(), ui::mainFilePage(*window));
    QAccessible::queryAccessibleInterface(ui::mainFileContinueLink(*window))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(page(), ui::mainFilePage(*window));
}

} // namespace
