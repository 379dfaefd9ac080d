// Both roads as a user takes them, from the welcome page to a finished ISO: the automatic one by the mouse
// and by the keyboard alone, the manual one by clicks.
#include "box_answerer.h"
#include "join_steps.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QTest>
#include <deque>
#include <ostream>

using namespace velkor;

namespace {

class Roads : public ShownWindowTest {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        click(ui::startButton(*window));
    }

    QByteArray makeContent(const QString& name, int bytes) {
        const QByteArray content = writeDistinctContent(path(name), bytes);
        EXPECT_EQ(content.size(), bytes) << name.toStdString();
        return content;
    }
    // Save page onwards: Continue, start, and wait for the end.
    void joinFromTheSavePage() {
        BoxAnswerer answerer({Reply::Ok});
        click(ui::outputContinueLink(*window));
        ASSERT_EQ(ui::pages(*window)->currentWidget(), ui::joinPage(*window));
        EXPECT_EQ(ui::bannerTitle(*window)->text(), "Generation of the ISO");
        click(ui::startJoinLink(*window));
        EXPECT_TRUE(joinFinishes(*window)) << ui::joinStateLabel(*window)->text().toStdString();
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text, "Operation finished !!");
    }
    QByteArray output() const {
        QFile file(ui::outputPath(*window)->text());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// The automatic road end to end, by the mouse and by the keyboard alone. By keyboard, each step's control
// already has the focus when its page comes up, and Return or Space clicks it.
enum class Hand { Mouse, Keyboard };

std::ostream& operator<<(std::ostream& out, Hand hand) {
    return out << (hand == Hand::Mouse ? "Mouse" : "Keyboard");
}

class AutomaticRoad : public ShownWindowTest, public ::testing::WithParamInterface<Hand> {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        if (GetParam() == Hand::Keyboard) {
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
    }
    // One step: the control clicked, or found with the focus and pressed with `key`.
    void take(QWidget* control, Qt::Key key = Qt::Key_Return) {
        if (GetParam() == Hand::Mouse) {
            click(control);
            return;
        }
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, control) << "the focus is on "
                                    << (focused ? focused->objectName().toStdString() : "(none)")
                                    << ", not on the next step " << control->objectName().toStdString();
        QTest::keyClick(focused, key);
    }
};

TEST_P(AutomaticRoad, JoinsThePartsInNumberOrderBesideTheMainFile) {
    QStringList parts;
    for (int part = 1; part <= 11; ++part) {
        parts << path(QString("disc (1%1).gi").arg(part));
        writeDistinctContent(parts.back(), 70000 + part);
    }
    const QByteArray expected = markWholeInOrder(parts);
    ASSERT_FALSE(expected.isEmpty());
    take(ui::startButton(*window));
    ASSERT_EQ(page(), ui::mainMenuPage(*window));
    take(ui::automaticLink(*window));
    ASSERT_EQ(page(), ui::mainFilePage(*window));
    dialogAnswers.push_back({path("disc.gi")});
    take(ui::browseMainFileLink(*window), Qt::Key_Space);
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Part Found : 11");
    take(ui::mainFileContinueLink(*window));
    ASSERT_EQ(page(), ui::outputPage(*window));
    EXPECT_EQ(ui::outputPath(*window)->text(), path("disc.iso"));
    take(ui::outputContinueLink(*window));
    ASSERT_EQ(page(), ui::joinPage(*window));
    EXPECT_EQ(ui::bannerTitle(*window)->text(), "Generation of the ISO");
    BoxAnswerer answerer({Reply::Ok});
    take(ui::startJoinLink(*window));
    ASSERT_TRUE(joinFinishes(*window)) << ui::joinStateLabel(*window)->text().toStdString();
    QFile output(path("disc.iso"));
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    EXPECT_TRUE(output.readAll() == expected);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "Operation finished !!");

    click(ui::joinBackLink(*window));
    EXPECT_TRUE(window->wantsFreshWindow());
}

INSTANTIATE_TEST_SUITE_P(Hands, AutomaticRoad, ::testing::Values(Hand::Mouse, Hand::Keyboard),
                         [](const auto& info) { return info.param == Hand::Mouse ? "Mouse" : "Keyboard"; });

TEST_F(Roads, ManualRoadJoinsTheListInItsOrderAfterRaiseAndLower) {
    makeContent("a.bin", 100000);
    makeContent("b.bin", 3);
    makeContent("c.bin", 61441);
    // Joined as c, b, a, they make a whole image.
    const QByteArray expected = markWholeInOrder({path("c.bin"), path("b.bin"), path("a.bin")});
    ASSERT_FALSE(expected.isEmpty());
    click(ui::manualLink(*window));
    dialogAnswers.push_back({path("a.bin"), path("b.bin"), path("c.bin")});
    click(ui::addFilesLink(*window));
    // c to the top, then a below b: c, b, a.
    ui::selectRow(ui::partsList(*window), 2);
    click(ui::raiseFileLink(*window));
    click(ui::raiseFileLink(*window));
    ui::selectRow(ui::partsList(*window), 1);
    click(ui::lowerFileLink(*window));
    click(ui::manualContinueLink(*window));
    ASSERT_EQ(ui::pages(*window)->currentWidget(), ui::outputPage(*window));
    dialogAnswers.push_back({path("joined")});
    click(ui::browseOutputLink(*window));
    EXPECT_EQ(ui::outputPath(*window)->text(), path("joined.iso"));
    joinFromTheSavePage();
    EXPECT_TRUE(output() == expected);
}

// Files that are no image, joined under a name that claims none: the end says their completeness was not
// checked.
TEST_F(Roads, ManualRoadOfFilesThatAreNoImageSaysSoAtTheEnd) {
    const QByteArray a = makeContent("a.bin", 5000);
    const QByteArray b = makeContent("b.bin", 3000);
    click(ui::manualLink(*window));
    dialogAnswers.push_back({path("a.bin"), path("b.bin")});
    click(ui::addFilesLink(*window));
    click(ui::manualContinueLink(*window));
    dialogAnswers.push_back({path("joined.bin")});
    click(ui::browseOutputLink(*window));
    ASSERT_EQ(ui::outputPath(*window)->text(), path("joined.bin"));
    BoxAnswerer answerer({Reply::Ok});
    click(ui::outputContinueLink(*window));
    ASSERT_EQ(page(), ui::joinPage(*window));
    click(ui::startJoinLink(*window));
    ASSERT_TRUE(joinFinishes(*window)) << ui::joinStateLabel(*window)->text().toStdString();
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text,
              "Operation finished !!\nContent not recognised: whether it is complete was not checked.");
    EXPECT_TRUE(output() == a + b);
}

} // namespace
