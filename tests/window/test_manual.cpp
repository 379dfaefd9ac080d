// The manual road: adding, removing and moving files, the running total, and leaving the page.
#include "box_answerer.h"
#include "window_access.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QTest>
#include <deque>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace velkor;

namespace {

// A shown window on the manual page, over a folder of real files; each "Add Files..." answers with the
// next list of `dialogAnswers` (cancel when none is left).
class ManualTest : public ShownWindowTest {
protected:
    // The base SetUp() comes first because the clicks need its window. The manual page is reached
    // through the main menu, as a user would reach it.
    void SetUp() override {
        ShownWindowTest::SetUp();
        click(ui::startButton(*window));
        click(ui::manualLink(*window));
    }

    // The answer is queued before the click, since the dialog takes it while the click is being
    // handled.
    void add(const QStringList& paths) {
        dialogAnswers.push_back(paths);
        click(ui::addFilesLink(*window));
    }
    // Adds a.iso (100 bytes), b.iso (50) and c.iso (7).
    void addThree() { add({makeFile("a.iso", 100), makeFile("b.iso", 50), makeFile("c.iso", 7)}); }

    // Reads the rows from the view's model, which is what the user sees. Comparing this with
    // joined() catches a list and a set of inputs that have drifted apart.
    QStringList shown() const {
        QStringList names;
        for (int row = 0; row < ui::partsList(*window)->model()->rowCount(); ++row)
            names << ui::partsList(*window)->model()->index(row, 0).data().toString();
        return names;
    }
    // The names of the files the join would take, to compare with what the list shows.
    QStringList joined() const {
        QStringList names;
        for (const std::string& file : window->inputs().files())
            names << QFileInfo(QFile::decodeName(QByteArray::fromStdString(file))).fileName();
        return names;
    }
    // Row of the selected entry, or -1 when nothing is selected; MoveCase uses the same
    // convention.
    int selected() const {
        const QModelIndexList rows = ui::partsList(*window)->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    }
};

TEST_F(ManualTest, EnteringShowsAnEmptyListUnderItsTitle) {
    EXPECT_EQ(page(), ui::manualPage(*window));
    EXPECT_EQ(ui::bannerTitle(*window)->text(), "Manual choice of the files to concatenate");
    EXPECT_EQ(ui::partsList(*window)->model()->rowCount(), 0);
    // The empty list has its own French wording. Once files are added the label reads "Total Size
    // :" instead, so the two texts are checked separately.
    EXPECT_EQ(ui::manualTotalLabel(*window)->text(), QString::fromUtf8("Taille totale : 0 octets"));
}

TEST_F(ManualTest, AddedFilesAreListedByNameJoinedByPathAndTotalled) {
    const QString a = makeFile("a.iso", 100);
    const QString b = makeFile("b.iso", 50);
    add({a, b});
    EXPECT_EQ(shown(), QStringList({"a.iso", "b.iso"}));
    // Full paths are compared here, in the order added, whereas the list shows bare file names.
    EXPECT_EQ(window->inputs().files(), (std::vector<std::string>{QFile::encodeName(a).toStdString(),
                                                                  QFile::encodeName(b).toStdString()}));
    EXPECT_EQ(window->inputs().totalSize(), 150);
    EXPECT_EQ(ui::manualTotalLabel(*window)->text(), "Total Size :    150 bytes");

    click(ui::addFilesLink(*window)); // cancelled
    EXPECT_EQ(shown(), QStringList({"a.iso", "b.iso"}));
    // The cancelled dialog is recorded too, which makes two openings for one set of added files.
    ASSERT_EQ(dialogsSeen.size(), 2u);
    EXPECT_TRUE(dialogsSeen[0].multiSelect);
    EXPECT_TRUE(dialogsSeen[1].multiSelect);
    // Several files may be picked only while adding; the setting must not stay behind on the
    // window's open dialog.
    EXPECT_FALSE(velkor::testing::MainWindowAccess::openDialog(*window).multiSelect)
        << "the automatic road's Browse picks one file";
}

// `added` tells whether the second a.iso should end up in the list after `reply`.
struct DuplicateCase {
    const char* name;
    Reply reply;
    bool added;
};

class Duplicate : public ManualTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(Duplicate, TheSameFileAddedAgainIsAddedOnlyOnYes) {
    const QString a = makeFile("a.iso", 100);
    add({a});
    BoxAnswerer answerer({GetParam().reply});
    // A single dialog answer holds both the duplicate and a new file. b.iso must be added whatever
    // the reply, so refusing the duplicate does not drop the files after it.
    add({a, makeFile("b.iso", 50)});
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Warning");
    EXPECT_EQ(answerer.seen[0].buttons, QStringList({"&Yes", "&No"}));
    EXPECT_EQ(answerer.seen[0].text,
              "This file is already in the list :\n" + a + "\nDo you still wish to add it ?");
    // With Yes the duplicate counts twice, 100 + 100 + 50 = 250 bytes; otherwise the total is 100
    // + 50 = 150.
    if (GetParam().added) {
        EXPECT_EQ(shown(), QStringList({"a.iso", "a.iso", "b.iso"}));
        EXPECT_EQ(window->inputs().totalSize(), 250);
    } else {
        EXPECT_EQ(shown(), QStringList({"a.iso", "b.iso"}));
        EXPECT_EQ(window->inputs().totalSize(), 150);
    }
    EXPECT_EQ(joined(), shown());
    EXPECT_FALSE(velkor::testing::MainWindowAccess::openDialog(*window).multiSelect);
}

// Closing the box counts as No here, unlike on the exit question, where it counts as going on.
INSTANTIATE_TEST_SUITE_P(Answers, Duplicate,
                         ::testing::Values(DuplicateCase{"No", Reply::No, false},
                                           DuplicateCase{"Yes", Reply::Yes, true},
                                           DuplicateCase{"CloseBox", Reply::CloseBox, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// How the listed a.iso is reached a second time.
enum class SecondName { HardLink, SymbolicLink, OtherSpelling };

// Each case reaches one file on disk through a path that differs from the listed one, so comparing
// path strings would miss the duplicate.
class DuplicateByAnotherName : public ManualTest, public ::testing::WithParamInterface<SecondName> {};

TEST_P(DuplicateByAnotherName, IsAskedAboutNamingTheListedEntry) {
    const QString a = makeFile("a.iso", 100);
    QString second;
    switch (GetParam()) {
    case SecondName::HardLink:
        second = path("link.iso");
        // A hard link is a full directory entry of its own. Resolving the path does not lead back
        // to a.iso; only the identity of the file on disk shows that they are the same.
        ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(second).constData()), 0);
        break;
    case SecondName::SymbolicLink:
        second = path("alias.iso");
        ASSERT_TRUE(QFile::link(a, second));
        break;
    case SecondName::OtherSpelling:
        // "sub" has to exist, because the system looks it up before it follows the ".." back to
        // a.iso.
        ASSERT_TRUE(QDir(path(".")).mkdir("sub"));
        second = path("sub/../a.iso");
        break;
    }
    add({a});
    BoxAnswerer answerer({Reply::No});
    add({second});
    ASSERT_EQ(answerer.seen.size(), 1u);
    // The question names `a`, the entry already listed, and not the second path that was just
    // chosen.
    EXPECT_EQ(answerer.seen[0].text,
              "This file is already in the list :\n" + a + "\nDo you still wish to add it ?");
    EXPECT_EQ(shown(), QStringList({"a.iso"}));
    EXPECT_EQ(window->inputs().totalSize(), 100);
}

INSTANTIATE_TEST_SUITE_P(Names, DuplicateByAnotherName,
                         ::testing::Values(SecondName::HardLink, SecondName::SymbolicLink,
                                           SecondName::OtherSpelling),
                         [](const auto& info) {
                             switch (info.param) {
                             case SecondName::HardLink:
                                 return std::string("HardLink");
                             case SecondName::SymbolicLink:
                                 return std::string("SymbolicLink");
                             case SecondName::OtherSpelling:
                                 return std::string("OtherSpelling");
                             }
                             // Reached only by a value outside the three enumerators; it gives the
                             // lambda a result on that path too.
                             return std::string();
                         });

// Needs a case-sensitive file system, where A.ISO and a.iso can exist side by side. Their sizes,
// 30 and 100, add up to 130 only if both are kept.
TEST_F(ManualTest, NamesDifferingOnlyInCaseAreTwoFilesAddedWithoutAQuestion) {
    add({makeFile("A.ISO", 30)});
    BoxAnswerer answerer({Reply::No});
    add({makeFile("a.iso", 100)});
    // The streamed text is evaluated only when the check fails, that is when `seen` has an entry,
    // so front() is never called on an empty list.
    EXPECT_TRUE(answerer.seen.empty()) << answerer.seen.front().text.toStdString();
    EXPECT_EQ(shown(), QStringList({"A.ISO", "a.iso"}));
    EXPECT_EQ(joined(), shown());
    EXPECT_EQ(window->inputs().totalSize(), 130);
}

TEST_F(ManualTest, RemoveTakesOutTheSelectedEntryAndLeavesNothingSelected) {
    addThree();
    // Row 1 is b.iso with its 50 bytes, so the total falls from 157 to 107.
    ui::selectRow(ui::partsList(*window), 1);
    click(ui::removeFileLink(*window));
    EXPECT_EQ(shown(), QStringList({"a.iso", "c.iso"}));
    EXPECT_EQ(joined(), shown());
    EXPECT_EQ(window->inputs().totalSize(), 107);
    EXPECT_EQ(ui::manualTotalLabel(*window)->text(), "Total Size :    107 bytes");
    // No neighbour takes over the selection, so a repeated click cannot remove a second file by
    // accident.
    EXPECT_EQ(selected(), -1);

    // A second click, with nothing selected, removes nothing.
    click(ui::removeFileLink(*window));
    EXPECT_EQ(shown(), QStringList({"a.iso", "c.iso"}));
    EXPECT_EQ(window->inputs().totalSize(), 107);
}

// One press of a move link on the list a, b, c. `raise` picks the link that moves up, and -1 in
// either row field means no selection.
struct MoveCase {
    const char* name;
    bool raise;
    int selectedBefore;
    QStringList order;
    int selectedAfter;
};

class Move : public ManualTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Move, TheSelectedEntryMovesInBothListsAndStaysSelected) {
    addThree();
    if (GetParam().selectedBefore >= 0)
        ui::selectRow(ui::partsList(*window), GetParam().selectedBefore);
    else
        ui::partsList(*window)->clearSelection();
    click(GetParam().raise ? ui::raiseFileLink(*window) : ui::lowerFileLink(*window));
    EXPECT_EQ(shown(), GetParam().order);
    // The inputs must change places along with the visible rows, since their order is the order of
    // the join.
    EXPECT_EQ(joined(), GetParam().order);
    EXPECT_EQ(selected(), GetParam().selectedAfter);
    // Moving changes only the order, so the total stays at 100 + 50 + 7 = 157 in every case.
    EXPECT_EQ(window->inputs().totalSize(), 157);
}

// RaiseMiddle takes b.iso from row 1 to row 0 and the selection goes with it. At the top or bottom
// edge, and with nothing selected, the click must change neither order nor selection.
INSTANTIATE_TEST_SUITE_P(
    Moves, Move,
    ::testing::Values(MoveCase{"RaiseMiddle", true, 1, {"b.iso", "a.iso", "c.iso"}, 0},
                      MoveCase{"RaiseLast", true, 2, {"a.iso", "c.iso", "b.iso"}, 1},
                      MoveCase{"RaiseFirstStays", true, 0, {"a.iso", "b.iso", "c.iso"}, 0},
                      MoveCase{"LowerMiddle", false, 1, {"a.iso", "c.iso", "b.iso"}, 2},
                      MoveCase{"LowerFirst", false, 0, {"b.iso", "a.iso", "c.iso"}, 1},
                      MoveCase{"LowerLastStays", false, 2, {"a.iso", "b.iso", "c.iso"}, 2},
                      MoveCase{"RaiseNothingSelected", true, -1, {"a.iso", "b.iso", "c.iso"}, -1},
                      MoveCase{"LowerNothingSelected", false, -1, {"a.iso", "b.iso", "c.iso"}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManualTest, ContinueNeedsTwoEntries) {
    // Filled in beforehand to show that arriving on the output page leaves a path already entered
    // as it was.
    ui::outputPath(*window)->setText("/somewhere/else.iso");
    add({makeFile("a.iso", 100)});
    {
        BoxAnswerer answerer({Reply::Ok});
        click(ui::manualContinueLink(*window));
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].title, "Error");
        EXPECT_EQ(answerer.seen[0].text, "You must add at least two files !");
        EXPECT_EQ(page(), ui::manualPage(*window));
    }
    add({makeFile("b.iso", 50)});
    // The same click that was refused with one entry goes through with two.
    click(ui::manualContinueLink(*window));
    EXPECT_EQ(page(), ui::outputPage(*window));
    EXPECT_EQ(ui::outputPage(*window)->Tag, 2);
    EXPECT_EQ(ui::bannerTitle(*window)->text(), "Choice of the ISO file");
    EXPECT_EQ(ui::outputPath(*window)->text(), "/somewhere/else.iso");
}

TEST_F(ManualTest, LeavingAndComingBackStartsFromAnEmptyList) {
    addThree();
    click(ui::manualBackLink(*window));
    EXPECT_EQ(page(), ui::mainMenuPage(*window));
    // Going back changes the page but leaves the manual page's title in the banner.
    EXPECT_EQ(ui::bannerTitle(*window)->text(), "Manual choice of the files to concatenate");
    EXPECT_EQ(ui::partsList(*window)->model()->rowCount(), 3) << "kept until the page is entered again";

    // The clearing happens on entry and not on leaving: three rows are still there after Back and
    // none after this click. List, inputs, total and label must be reset together.
    click(ui::manualLink(*window));
    EXPECT_EQ(ui::partsList(*window)->model()->rowCount(), 0);
    EXPECT_TRUE(window->inputs().files().empty());
    EXPECT_EQ(window->inputs().totalSize(), 0);
    EXPECT_EQ(ui::manualTotalLabel(*window)->text(), QString::fromUtf8("Taille totale : 0 octets"));
}

} // namespace
