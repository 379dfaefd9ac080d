// Files dropped on the window: the main file on its page acts as "Browse...", files on the manual page are
// added as "Add Files..." adds them, entries dragged inside the list keep the list and the join in step,
// and anything else is refused without a change.
#include "box_answerer.h"
#include "join_steps.h"
#include "window_access.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QStackedWidget>
#include <QUrl>
#include <functional>
#include <gmock/gmock.h>
#include <vector>

using namespace velkor;
using ::testing::StartsWith;

namespace {

struct DropOutcome {
    bool entered = false;
    bool moved = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

class Drops : public ShownWindowTest {
protected:
    // A drag entering over the middle of `over`, moving there and dropping, each sent to the widget Qt gives
    // it: the first that takes drops, from `over` up. The drop is sent even when the drag was refused, to
    // show that it changes nothing either. What the drop brings is taken once it has returned.
    DropOutcome drop(QWidget* over, const QMimeData& data, Qt::DropActions offered = Qt::CopyAction) {
        QPoint at = over->rect().center();
        QWidget* target = over;
        while (target != nullptr && !target->acceptDrops()) {
            at = target->mapToParent(at);
            target = target->isWindow() ? nullptr : target->parentWidget();
        }
        DropOutcome outcome;
        if (target == nullptr)
            return outcome;
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        outcome.entered = enter.isAccepted();
        QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        outcome.moved = move.isAccepted();
        QDropEvent dropped(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        outcome.dropped = dropped.isAccepted();
        outcome.action = dropped.dropAction();
        QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
        return outcome;
    }
    DropOutcome dropFiles(QWidget* over, const QStringList& paths, Qt::DropActions offered = Qt::CopyAction) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : paths)
            urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        return drop(over, data, offered);
    }

    QStringList listed() const {
        QStringList names;
        for (int row = 0; row < ui::partsList(*window)->model()->rowCount(); ++row)
            names << ui::partsList(*window)->model()->index(row, 0).data().toString();
        return names;
    }
    std::vector<std::string> native(const QStringList& names) const {
        std::vector<std::string> files;
        for (const QString& name : names)
            files.push_back(QFile::encodeName(path(name)).toStdString());
        return files;
    }
    // Parts 1 and 2 of disc.gi and, past the missing 3, part 4; the main file itself.
    void makeSetWithAGap() {
        makeFile("disc.gi", 10);
        makeFile("disc (11).gi", 1000);
        makeFile("disc (12).gi", 500);
        makeFile("disc (14).gi", 5);
    }
};

// Dropped or chosen with "Browse...", the main file gives the same texts, the same warning, and the same
// file offered by the dialog next time.
struct MainFileWay {
    const char* name;
};

void PrintTo(const MainFileWay& way, std::ostream* out) {
    *out << way.name;
}

class MainFile : public Drops, public ::testing::WithParamInterface<MainFileWay> {};

TEST_P(MainFile, GivesTheTextsAndWarningOfBrowse) {
    makeSetWithAGap();
    click(ui::startButton(*window));
    click(ui::automaticLink(*window));
    BoxAnswerer answerer({Reply::Ok});
    if (std::string(GetParam().name) == "Browse") {
        dialogAnswers.push_back({path("disc.gi")});
        click(ui::browseMainFileLink(*window));
    } else {
        const DropOutcome outcome = dropFiles(ui::mainFileBackground(*window), {path("disc.gi")});
        EXPECT_TRUE(outcome.entered && outcome.moved && outcome.dropped);
        EXPECT_EQ(outcome.action, Qt::CopyAction);
    }
    EXPECT_EQ(ui::mainFilePath(*window)->text(), path("disc.gi"));
    EXPECT_EQ(ui::mainFileNameLabel(*window)->text(), "File Name : disc.gi");
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Part Found : 2");
    EXPECT_TRUE(ui::mainFileContinueLink(*window)->isVisible());
    EXPECT_EQ(window->focusWidget(), ui::mainFileContinueLink(*window));
    EXPECT_EQ(window->inputs().files(), native({"disc (11).gi", "disc (12).gi"}));
    EXPECT_EQ(window->inputs().totalSize(), 1500);
    EXPECT_EQ(velkor::testing::MainWindowAccess::openDialog(*window).fileName, path("disc.gi"));
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_THAT(answerer.seen[0].text.toStdString(),
                StartsWith("The part \"disc (13).gi\" is missing, but \"disc (14).gi\" exists."));
}

INSTANTIATE_TEST_SUITE_P(Ways, MainFile, ::testing::Values(MainFileWay{"Browse"}, MainFileWay{"Drop"}),
                         [](const ::testing::TestParamInfo<MainFileWay>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Drops, FilesDroppedOnTheManualPageAreAddedInOrderDraggedEntriesMoveAndTheJoinFollowsTheList) {
    const QByteArray a = writeDistinctContent(path("a.bin"), 100000);
    const QByteArray b = writeDistinctContent(path("b.bin"), 3);
    const QByteArray c = writeDistinctContent(path("c.bin"), 61441);
    const QByteArray d = writeDistinctContent(path("d.bin"), 7);
    click(ui::startButton(*window));
    click(ui::manualLink(*window));

    // Three files on the list, offered to be moved: they are copied in, never moved away from the source.
    const DropOutcome onList =
        dropFiles(ui::partsList(*window)->viewport(), {path("c.bin"), path("a.bin"), path("b.bin")},
                  Qt::CopyAction | Qt::MoveAction);
    EXPECT_TRUE(onList.entered && onList.moved && onList.dropped);
    EXPECT_EQ(onList.action, Qt::CopyAction);
    EXPECT_EQ(listed(), QStringList({"c.bin", "a.bin", "b.bin"}));
    {
        // On the page beside the list, with a file already listed: the question of "Add Files...".
        BoxAnswerer answerer({Reply::No});
        dropFiles(ui::manualBackground(*window), {path("a.bin"), path("d.bin")});
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_THAT(answerer.seen[0].text.toStdString(), StartsWith("This file is already in the list :"));
    }
    ASSERT_EQ(listed(), QStringList({"c.bin", "a.bin", "b.bin", "d.bin"}));
    const std::int64_t total = window->inputs().totalSize();
    const QString totalText = ui::manualTotalLabel(*window)->text();
    EXPECT_EQ(total, 100000 + 3 + 61441 + 7);

    // Entries are dragged inside the list; the list's model reports each move as a drag does.
    EXPECT_EQ(ui::partsList(*window)->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_TRUE(ui::partsList(*window)->dragEnabled());
    ASSERT_TRUE(ui::partsList(*window)->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3)); // c below b
    EXPECT_EQ(listed(), QStringList({"a.bin", "b.bin", "c.bin", "d.bin"}));
    ASSERT_TRUE(ui::partsList(*window)->model()->moveRow(QModelIndex(), 3, QModelIndex(), 0)); // d to the top
    ASSERT_EQ(listed(), QStringList({"d.bin", "a.bin", "b.bin", "c.bin"}));
    EXPECT_EQ(window->inputs().files(), native({"d.bin", "a.bin", "b.bin", "c.bin"}));
    ASSERT_EQ(window->inputs().stamps().size(), 4u);
    const std::int64_t sizes[] = {7, 100000, 3, 61441};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(listedSize(window->inputs().stamps()[i]), sizes[i]) << i;
    EXPECT_EQ(window->inputs().totalSize(), total);
    EXPECT_EQ(ui::manualTotalLabel(*window)->text(), totalText);

    click(ui::manualContinueLink(*window));
    dialogAnswers.push_back({path("joined")});
    click(ui::browseOutputLink(*window));
    click(ui::outputContinueLink(*window));
    ASSERT_EQ(page(), ui::joinPage(*window));
    BoxAnswerer answerer({Reply::Ok});
    click(ui::startJoinLink(*window));
    ASSERT_TRUE(joinFinishes(*window));
    EXPECT_TRUE(readAll(path("joined.iso")) == d + a + b + c);
}

// What is refused: the page shown, what is dragged, and what it offers to do with it.
struct Refusal {
    const char* name;
    const char* page;
    std::function<void(QMimeData&, const QString& folder)> fill;
    Qt::DropActions offered = Qt::CopyAction;
};

void setFiles(QMimeData& data, const QString& folder, const QStringList& names) {
    QList<QUrl> urls;
    for (const QString& name : names)
        urls << QUrl::fromLocalFile(name.isEmpty() ? folder : QDir(folder).filePath(name));
    data.setUrls(urls);
}

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class Refused : public Drops, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, DropIsRefusedAndChangesNothing) {
    makeSetWithAGap();
    makeFile("a.bin", 5);
    ASSERT_TRUE(QDir(path("")).mkdir("sub"));
    click(ui::startButton(*window));
    QWidget* over = ui::mainMenuBackground(*window);
    if (std::string(GetParam().page) == "ChooseGiFile") {
        click(ui::automaticLink(*window));
        over = ui::mainFileBackground(*window);
    } else if (std::string(GetParam().page) == "ManualChoose") {
        click(ui::manualLink(*window));
        over = ui::partsList(*window)->viewport();
    }
    QWidget* const shown = page();
    QMimeData data;
    GetParam().fill(data, path(""));
    BoxAnswerer answerer({});
    const DropOutcome outcome = drop(over, data, GetParam().offered);
    EXPECT_FALSE(outcome.entered);
    EXPECT_FALSE(outcome.moved);
    EXPECT_FALSE(outcome.dropped);
    EXPECT_EQ(page(), shown);
    EXPECT_TRUE(window->inputs().files().empty());
    EXPECT_EQ(ui::partsList(*window)->model()->rowCount(), 0);
    EXPECT_FALSE(ui::mainFileNameLabel(*window)->isVisible());
    EXPECT_TRUE(ui::mainFilePath(*window)->text() == "Edit1");
    EXPECT_TRUE(velkor::testing::MainWindowAccess::openDialog(*window).fileName.isEmpty());
    EXPECT_TRUE(answerer.seen.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Drags, Refused,
    ::testing::Values(
        Refusal{"FolderOnTheList", "ManualChoose",
                [](QMimeData& m, const QString& f) { setFiles(m, f, {"sub"}); }},
        Refusal{"FileAndFolderOnTheList", "ManualChoose",
                [](QMimeData& m, const QString& f) {
                    setFiles(m, f, {"a.bin", "sub"});
                }},
        Refusal{"WebAddressOnTheList", "ManualChoose",
                [](QMimeData& m, const QString&) { m.setUrls({QUrl("https://example.com/a.bin")}); }},
        Refusal{"TextOnTheList", "ManualChoose",
                [](QMimeData& m, const QString& f) { m.setText(QDir(f).filePath("a.bin")); }},
        Refusal{"MoveOnlyOnTheList", "ManualChoose",
                [](QMimeData& m, const QString& f) { setFiles(m, f, {"a.bin"}); }, Qt::MoveAction},
        Refusal{"FolderOnTheMainFilePage", "ChooseGiFile",
                [](QMimeData& m, const QString& f) { setFiles(m, f, {""}); }},
        Refusal{"TwoFilesOnTheMainFilePage", "ChooseGiFile",
                [](QMimeData& m, const QString& f) {
                    setFiles(m, f, {"disc.gi", "a.bin"});
                }},
        Refusal{"MissingFileOnTheMainFilePage", "ChooseGiFile",
                [](QMimeData& m, const QString& f) { setFiles(m, f, {"gone.gi"}); }},
        Refusal{"WebAddressOnTheMainFilePage", "ChooseGiFile",
                [](QMimeData& m, const QString&) { m.setUrls({QUrl("https://example.com/disc.gi")}); }},
        Refusal{"FileOnTheMainMenu", "MainMenu",
                [](QMimeData& m, const QString& f) { setFiles(m, f, {"disc.gi"}); }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace
