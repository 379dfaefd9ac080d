// The parts of a Global Image set, or of a split set, on the manual road: handed over in name order by the
// file dialog or a drop, they are listed and joined in number order, byte for byte the image they came
// from; a list put out of number order by hand is warned about before the join.
#include "box_answerer.h"
#include "join_steps.h"
#include "made_images.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QApplication>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QStackedWidget>
#include <QUrl>
#include <algorithm>
#include <gmock/gmock.h>

using namespace velkor;
using ::testing::StartsWith;

namespace {

struct AddWay {
    const char* name;
};

void PrintTo(const AddWay& way, std::ostream* out) {
    *out << way.name;
}

class ManualParts : public ShownWindowTest, public ::testing::WithParamInterface<AddWay> {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        std::string why;
        const auto made = velkor::testing::makeImage(velkor::testing::Layout::XorrisoAppendedGpt,
                                                     QFile::encodeName(path("made")).toStdString(), why);
        if (!made)
            GTEST_SKIP() << why;
        image = readAll(QString::fromStdString(made->string()));
        // Thirteen parts: by name, (110) to (113) come before (12).
        for (const std::string& part : velkor::testing::writeGiParts(
                 QFile::encodeName(path("")).toStdString(), image.toStdString(), 300000))
            parts << QFile::decodeName(QByteArray::fromStdString(part));
        ASSERT_EQ(parts.size(), 13);
        click(ui::startButton(*window));
        click(ui::manualLink(*window));
    }

    // The parts as a file manager or the dialog lists them: by name.
    QStringList byName() const {
        QStringList sorted = parts;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    static QStringList namesOf(const QStringList& paths) {
        QStringList names;
        for (const QString& file : paths)
            names << QFileInfo(file).fileName();
        return names;
    }
    QStringList listed() const {
        QStringList names;
        for (int row = 0; row < ui::partsList(*window)->model()->rowCount(); ++row)
            names << ui::partsList(*window)->model()->index(row, 0).data().toString();
        return names;
    }

    void add(const QStringList& files) {
        if (std::string(GetParam().name) == "Dialog") {
            dialogAnswers.push_back(files);
            click(ui::addFilesLink(*window));
            return;
        }
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        QWidget* target = ui::partsList(*window)->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        ASSERT_TRUE(dropped.isAccepted());
        QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
    }

    // Joins the list to joined.iso with no question on the way, and compares it with the image.
    void joinListedAndCompare() {
        BoxAnswerer answerer({Reply::Ok});
        click(ui::manualContinueLink(*window));
        ASSERT_EQ(page(), ui::outputPage(*window));
        dialogAnswers.push_back({path("joined")});
        click(ui::browseOutputLink(*window));
        click(ui::outputContinueLink(*window));
        ASSERT_EQ(page(), ui::joinPage(*window));
        click(ui::startJoinLink(*window));
        ASSERT_TRUE(waitFor([&] { return joinFinished(*window) && !answerer.seen.empty(); }));
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text, "Operation finished !!");
        EXPECT_TRUE(readAll(path("joined.iso")) == image);
    }

    QByteArray image;
    QStringList parts; // in number order
};

TEST_P(ManualParts, HandedOverByNameAreListedAndJoinedInNumberOrder) {
    ASSERT_NE(byName(), parts) << "the names must sort apart from the numbers";
    add(byName());
    EXPECT_EQ(listed(), namesOf(parts));
    std::vector<std::string> native;
    for (const QString& part : parts)
        native.push_back(QFile::encodeName(part).toStdString());
    EXPECT_EQ(window->inputs().files(), native);

    // In order: no question on the way to the join, and the image comes out whole.
    joinListedAndCompare();
}

// Split by a tool that names its parts disc.part1.iso ... disc.part13.iso: by name, part10 to part13 come
// before part2.
TEST_P(ManualParts, SplitMembersHandedOverByNameAreListedAndJoinedInNumberOrder) {
    QStringList members;
    const qsizetype size = (image.size() + 12) / 13;
    for (int number = 1; number <= 13; ++number) {
        members << path(QStringLiteral("disc.part%1.iso").arg(number));
        ASSERT_TRUE(writeAll(members.back(), image.mid((number - 1) * size, size)));
    }
    QStringList sorted = members;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_NE(sorted, members);
    add(sorted);
    EXPECT_EQ(listed(), namesOf(members));
    joinListedAndCompare();
}

TEST_P(ManualParts, OtherFilesAddedWithThemKeepTheirPlaces) {
    const QString notes = makeFile("notes.txt", 10);
    const QString zero = makeFile("0-first.bin", 3);
    QStringList handed{zero, parts[11], notes, parts[1], parts[10], parts[0]};
    add(handed);
    // (11), (12), (111) and (112) take the places of the parts among them, in number order.
    EXPECT_EQ(listed(), QStringList({"0-first.bin", "disc (11).gi", "notes.txt", "disc (12).gi",
                                     "disc (111).gi", "disc (112).gi"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, ManualParts, ::testing::Values(AddWay{"Dialog"}, AddWay{"Drop"}),
                         [](const ::testing::TestParamInfo<AddWay>& info) {
                             return std::string(info.param.name);
                         });

class ManualPartsByHand : public ManualParts {};

TEST_P(ManualPartsByHand, PutOutOfNumberOrderAreWarnedAboutBeforeTheJoin) {
    add(byName());
    ASSERT_EQ(listed(), namesOf(parts));
    // "disc (13).gi" raised above "disc (12).gi".
    ui::selectRow(ui::partsList(*window), 2);
    click(ui::raiseFileLink(*window));
    ASSERT_EQ(listed()[1], "disc (13).gi");
    const QString question =
        "The parts of \"disc\" are not in number order: \"disc (12).gi\" comes after \"disc "
        "(13).gi\".\nJoined in this order, they give a scrambled image.\nContinue anyway ?";
    {
        BoxAnswerer answerer({Reply::No});
        click(ui::manualContinueLink(*window));
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].title, "Warning");
        EXPECT_EQ(answerer.seen[0].text, question);
        EXPECT_EQ(page(), ui::manualPage(*window)) << "No leaves the list to be put right";
    }
    {
        // Enter on the box as it comes up: going on into a scrambled image takes a deliberate Yes.
        BoxAnswerer answerer({Reply::Enter});
        click(ui::manualContinueLink(*window));
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].defaultButton, "&No");
        EXPECT_EQ(page(), ui::manualPage(*window)) << "Enter answers No";
    }
    {
        BoxAnswerer answerer({Reply::CloseBox});
        click(ui::manualContinueLink(*window));
        EXPECT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(page(), ui::manualPage(*window)) << "only Yes goes on";
    }
    {
        BoxAnswerer answerer({Reply::Yes});
        click(ui::manualContinueLink(*window));
        EXPECT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(page(), ui::outputPage(*window));
    }
    // Put right again, nothing is asked.
    click(ui::outputBackLink(*window));
    ui::selectRow(ui::partsList(*window), 1);
    click(ui::lowerFileLink(*window));
    BoxAnswerer none({});
    click(ui::manualContinueLink(*window));
    EXPECT_TRUE(none.seen.empty());
    EXPECT_EQ(page(), ui::outputPage(*window));
}

INSTANTIATE_TEST_SUITE_P(Ways, ManualPartsByHand, ::testing::Values(AddWay{"Dialog"}),
                         [](const ::testing::TestParamInfo<AddWay>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
