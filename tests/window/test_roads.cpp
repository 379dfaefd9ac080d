// Both roads as a user takes them, by clicks alone, from the welcome page to a finished ISO.
#include "box_answerer.h"
#include "join_steps.h"
#include "window_fixture.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>
#include <deque>

using namespace velkor;

namespace {

class Roads : public ShownWindowTest {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        click(window->BitBtn1);
    }

    QByteArray makeContent(const QString& name, int bytes) {
        const QByteArray content = writeDistinctContent(path(name), bytes);
        EXPECT_EQ(content.size(), bytes) << name.toStdString();
        return content;
    }
    // Save page onwards: Continue, start, and wait for the end.
    void joinFromTheSavePage() {
        BoxAnswerer answerer({Reply::Ok});
        click(window->Label22);
        ASSERT_EQ(window->PageControl1->currentWidget(), window->TSFinalwork);
        EXPECT_EQ(window->Label14->text(), "Generation of the ISO");
        click(window->Label25);
        EXPECT_TRUE(joinFinishes(*window)) << window->Label4->text().toStdString();
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text, "Operation finished !!");
    }
    QByteArray output() const {
        QFile file(window->Edit2->text());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(Roads, AutomaticRoadJoinsThePartsInNumberOrderBesideTheMainFile) {
    QByteArray expected;
    for (int part = 1; part <= 11; ++part)
        expected += makeContent(QString("disc (1%1).gi").arg(part), 70000 + part);
    click(window->Label15);
    dialogAnswers.push_back({path("disc.gi")});
    click(window->Label18);
    EXPECT_EQ(window->Label1->text(), "Part Found : 11");
    click(window->Label20);
    EXPECT_EQ(window->Edit2->text(), path("disc.iso"));
    joinFromTheSavePage();
    EXPECT_TRUE(output() == expected);

    click(window->Label24);
    EXPECT_EQ(window->Tag, 2);
}

TEST_F(Roads, ManualRoadJoinsTheListInItsOrderAfterRaiseAndLower) {
    const QByteArray a = makeContent("a.bin", 100000);
    const QByteArray b = makeContent("b.bin", 3);
    const QByteArray c = makeContent("c.bin", 61441);
    click(window->Label16);
    dialogAnswers.push_back({path("a.bin"), path("b.bin"), path("c.bin")});
    click(window->Label6);
    // c to the top, then a below b: c, b, a.
    window->ListBox1->setCurrentRow(2);
    click(window->Label8);
    click(window->Label8);
    window->ListBox1->setCurrentRow(1);
    click(window->Label9);
    click(window->Label10);
    ASSERT_EQ(window->PageControl1->currentWidget(), window->TSSave);
    dialogAnswers.push_back({path("joined")});
    click(window->Label21);
    EXPECT_EQ(window->Edit2->text(), path("joined.iso"));
    joinFromTheSavePage();
    EXPECT_TRUE(output() == c + b + a);
}

} // namespace
