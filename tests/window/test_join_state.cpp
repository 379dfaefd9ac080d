// The join page drawn from its state, and the finished page's advice.
#include "window_fixture.h"

#include <QProgressBar>
#include <QStackedWidget>

using namespace velkor;

namespace {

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

std::ostream& operator<<(std::ostream& out, const StateCase& c) {
    return out << c.name;
}

const QColor Teal(0x00, 0x80, 0x80);
const QColor Red(0xFF, 0x00, 0x00);

class JoinStates : public WindowTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(JoinStates, EachStateShowsItsCommandsAndItsStateLine) {
    const StateCase& c = GetParam();
    TFMain window;
    window.PageControl1->setCurrentWidget(window.TSFinalwork);
    window.setJoinState(c.state);
    EXPECT_EQ(window.joinState(), c.state);
    EXPECT_EQ(window.Label4->text(), c.text);
    EXPECT_EQ(window.Label4->palette().color(QPalette::WindowText), c.colour);
    QWidget* page = window.TSFinalwork;
    EXPECT_EQ(window.Label25->isVisibleTo(page), c.start);
    EXPECT_EQ(window.Label26->isVisibleTo(page), c.pause);
    EXPECT_EQ(window.Label27->isVisibleTo(page), c.resume);
    EXPECT_EQ(window.Label28->isVisibleTo(page), c.cancel);
    EXPECT_EQ(window.Label24->isVisibleTo(page), c.back);
    EXPECT_EQ(window.Label3->isVisibleTo(page), c.currentFile);
    EXPECT_EQ(window.Panel3->isVisibleTo(page), c.panel);
    EXPECT_TRUE(window.Label25->isEnabled());
    EXPECT_TRUE(window.Label24->isEnabled());
    EXPECT_EQ(window.Label26->isEnabled(), c.commandsEnabled);
    EXPECT_EQ(window.Label28->isEnabled(), c.commandsEnabled);
    EXPECT_EQ(window.Panel3->isEnabled(), c.panelEnabled);
    const bool finished = c.state == JoinPageState::Finished;
    EXPECT_EQ(window.Label24->text(), finished ? "<-- Back to main menu" : "<-- Back");
    EXPECT_EQ(window.Label11->text().startsWith("You may test your ISO"), finished);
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
                               false, false, false, false, true,  true,  false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(WindowTest, TheFinishedPagesAdviceHasRoomForItsTwoLinesAboveTheWayBack) {
    TFMain window;
    window.setJoinState(JoinPageState::Finished);
    EXPECT_EQ(window.Label11->pos(), QPoint(34, 174));
    EXPECT_GE(window.Label11->height(), 2 * window.Label11->fontMetrics().height());
    EXPECT_LT(window.Label11->geometry().bottom(), window.Label24->y());
}

} // namespace
