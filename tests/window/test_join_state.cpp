// The join page drawn from its state, and the finished page's advice.
#include "window_access.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QProgressBar>
#include <QStackedWidget>

using namespace velkor;

namespace {

// Puts a fresh window's join page into each of its states directly, without running a join, and
// compares what the page then shows with a table. Each row travels from the value list through
// GetParam to one test body, which checks the state line, its colour, and which commands and
// panels are visible and enabled. The wording of the way back and of the advice follows from the
// state itself rather than from a column. A last test checks that the finished page's advice fits
// the space it has.
struct StateCase {
    const char* name;
    JoinPageState state;
    const char* text;
    QColor colour;
    // Visible: Label25, Label26, Label27, Label28, Label24, Label3, Panel3.
    bool start, pause, resume, cancel, back, currentFile, panel;
    // Enabled: Label26 and Label28, Panel3.
    bool commandsEnabled, panelEnabled;
};

// GoogleTest prints a row through this operator, so a failure names the state instead of dumping
// the struct's bytes.
std::ostream& operator<<(std::ostream& out, const StateCase& c) {
    return out << c.name;
}

// Starting, Running and Resumed share teal; Cancelled and Failed share red. Colours written out in
// the rows are spelled there in full.
const QColor Teal(0x00, 0x80, 0x80);
const QColor Red(0xFF, 0x00, 0x00);

class JoinStates : public WindowTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(JoinStates, EachStateShowsItsCommandsAndItsStateLine) {
    const StateCase& c = GetParam();
    MainWindow window;
    ui::pages(window)->setCurrentWidget(ui::joinPage(window));
    velkor::testing::MainWindowAccess::setJoinState(window, c.state);
    // The state must also read back through the window's own getter, not only show in the labels.
    EXPECT_EQ(window.joinState(), c.state);
    EXPECT_EQ(ui::joinStateLabel(window)->text(), c.text);
    EXPECT_EQ(ui::joinStateLabel(window)->palette().color(QPalette::WindowText), c.colour);
    QWidget* page = ui::joinPage(window);
    // The window is never shown here, so isVisible() would be false for every control.
    // isVisibleTo(page) tells whether the control would appear if the page did.
    EXPECT_EQ(ui::startJoinLink(window)->isVisibleTo(page), c.start);
    EXPECT_EQ(ui::pauseLink(window)->isVisibleTo(page), c.pause);
    EXPECT_EQ(ui::resumeLink(window)->isVisibleTo(page), c.resume);
    EXPECT_EQ(ui::cancelLink(window)->isVisibleTo(page), c.cancel);
    EXPECT_EQ(ui::joinBackLink(window)->isVisibleTo(page), c.back);
    EXPECT_EQ(ui::currentFileLabel(window)->isVisibleTo(page), c.currentFile);
    EXPECT_EQ(ui::priorityPanel(window)->isVisibleTo(page), c.panel);
    // Start and back stay enabled in every state, even where they are hidden; only their
    // visibility changes.
    EXPECT_TRUE(ui::startJoinLink(window)->isEnabled());
    EXPECT_TRUE(ui::joinBackLink(window)->isEnabled());
    EXPECT_EQ(ui::pauseLink(window)->isEnabled(), c.commandsEnabled);
    EXPECT_EQ(ui::cancelLink(window)->isEnabled(), c.commandsEnabled);
    // Shown and enabled are separate for the panel: Ready expects it visible but disabled, Running
    // visible and enabled, Finished hidden and disabled.
    EXPECT_EQ(ui::priorityPanel(window)->isEnabled(), c.panelEnabled);
    // Cancelled and Failed do not count as finished, so they keep the short "<-- Back".
    const bool finished =
        c.state == JoinPageState::Finished || c.state == JoinPageState::FinishedWithWarnings;
    EXPECT_EQ(ui::joinBackLink(window)->text(), finished ? "<-- Back to main menu" : "<-- Back");
    // Comparing with the flag checks both directions: the advice must be there in the two finished
    // states and absent in the other seven.
    EXPECT_EQ(ui::priorityHeading(window)->text().startsWith("You may test your ISO"), finished);
}

// A start keeps the last state text, in teal, until the worker's first report.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, JoinStates,
    ::testing::Values(
        //                     state                     text                       colour
        //                     start  pause  resume cancel back   file   panel  commands panelEnabled
        StateCase{"Ready",     JoinPageState::Ready,     "State : ready",           QColor(0x51, 0xFF, 0x51),
                               true,  true,  true,  true,  true,  true,  true,  true,  false},
        StateCase{"Starting",  JoinPageState::Starting,  "State : ready",           Teal,
                               false, true,  false, true,  false, false, true,  true,  true},
        StateCase{"Running",   JoinPageState::Running,   "Etat : Concatening...",   Teal,
                               false, true,  false, true,  false, true,  true,  true,  true},
        StateCase{"Resumed",   JoinPageState::Resumed,   "State : Concatening...",  Teal,
                               false, true,  false, true,  false, true,  true,  true,  true},
        StateCase{"Paused",    JoinPageState::Paused,    "State : paused",          QColor(0xFF, 0x80, 0x40),
                               false, false, true,  true,  false, true,  true,  true,  false},
        StateCase{"Cancelled", JoinPageState::Cancelled, "Etat : Canceled by user", Red,
                               true,  false, false, false, true,  false, true,  true,  false},
        StateCase{"Failed",    JoinPageState::Failed,    "Etat : Failed",           Red,
                               true,  false, false, false, true,  false, true,  true,  false},
        StateCase{"Finished",  JoinPageState::Finished,  "State : finished",        QColor(0x00, 0xD2, 0x00),
                               false, false, false, false, true,  true,  false, false, false},
        StateCase{"FinishedWithWarnings", JoinPageState::FinishedWithWarnings, "State : finished, with warnings",
                               QColor(0xFF, 0x80, 0x40),
                               false, false, false, false, true,  true,  false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(WindowTest, TheFinishedPagesAdviceHasRoomForItsTwoLinesAboveTheWayBack) {
    MainWindow window;
    velkor::testing::MainWindowAccess::setJoinState(window, JoinPageState::Finished);
    EXPECT_EQ(ui::priorityHeading(window)->pos(), QPoint(34, 174));
    EXPECT_GE(ui::priorityHeading(window)->height(), 2 * ui::priorityHeading(window)->fontMetrics().height());
    // bottom() is the last row inside the label, top + height - 1. With the label at 174 and the
    // link at 215, a height of 41 ends at 214 and passes, while 42 would touch the link.
    EXPECT_LT(ui::priorityHeading(window)->geometry().bottom(), ui::joinBackLink(window)->y());
}

} // namespace
