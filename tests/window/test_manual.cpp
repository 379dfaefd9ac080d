// The manual road: adding, removing and moving files, the running total, and leaving the page.
#include "box_answerer.h"
#include "window_fixture.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>
#include <deque>
#include <memory>
#include <optional>

using namespace velkor;

namespace {

// A shown window on the manual page, over a folder of real files; each "Add Files..." answers with the
// next list of `dialogAnswers` (cancel when none is left).
class ManualTest : public ShownWindowTest {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        click(window->BitBtn1);
        click(window->Label16);
    }

    void add(const QStringList& paths) {
        dialogAnswers.push_back(paths);
        click(window->Label6);
    }
    // Adds a.iso (100 bytes), b.iso (50) and c.iso (7).
    void addThree() { add({makeFile("a.iso", 100), makeFile("b.iso", 50), makeFile("c.iso", 7)}); }

    QStringList shown() const {
        QStringList names;
        for (int row = 0; row < window->ListBox1->count(); ++row)
            names << window->ListBox1->item(row)->text();
        return names;
    }
    // The names behind InputFiles, to compare with what the list shows.
    QStringList joined() const {
        QStringList names;
        for (const std::string& file : window->InputFiles)
            names << QFileInfo(QFile::decodeName(QByteArray::fromStdString(file))).fileName();
        return names;
    }
    int selected() const {
        const QList<QListWidgetItem*> items = window->ListBox1->selectedItems();
        return items.isEmpty() ? -1 : window->ListBox1->row(items.front());
    }
};

TEST_F(ManualTest, EnteringShowsAnEmptyListUnderItsTitle) {
    EXPECT_EQ(page(), window->TSManualChoose);
    EXPECT_EQ(window->Label14->text(), "Manual choice of the files to concatenate");
    EXPECT_EQ(window->ListBox1->count(), 0);
    EXPECT_EQ(window->Label34->text(), QString::fromUtf8("Taille totale : 0 octets"));
}

TEST_F(ManualTest, AddedFilesAreListedByNameJoinedByPathAndTotalled) {
    const QString a = makeFile("a.iso", 100);
    const QString b = makeFile("b.iso", 50);
    add({a, b});
    EXPECT_EQ(shown(), QStringList({"a.iso", "b.iso"}));
    EXPECT_EQ(window->InputFiles, (std::vector<std::string>{QFile::encodeName(a).toStdString(),
                                                            QFile::encodeName(b).toStdString()}));
    EXPECT_EQ(window->TotalSize, 150);
    EXPECT_EQ(window->Label34->text(), "Total Size :    150 bytes");

    click(window->Label6); // cancelled
    EXPECT_EQ(shown(), QStringList({"a.iso", "b.iso"}));
    ASSERT_EQ(dialogsSeen.size(), 2u);
    EXPECT_TRUE(dialogsSeen[0].multiSelect);
    EXPECT_TRUE(dialogsSeen[1].multiSelect);
    EXPECT_FALSE(window->OpenDialog1.multiSelect) << "the automatic road's Browse picks one file";
}

struct DuplicateCase {
    const char* name;
    Reply reply;
    bool added;
};

class Duplicate : public ManualTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(Duplicate, AnEqualPathIgnoringCaseIsAddedOnlyOnYes) {
    const QString lower = makeFile("a.iso", 100);
    const QString upper = makeFile("A.ISO", 30);
    add({lower});
    BoxAnswerer answerer({GetParam().reply});
    add({upper, makeFile("b.iso", 50)});
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Warning");
    EXPECT_EQ(answerer.seen[0].buttons, QStringList({"&Yes", "&No"}));
    EXPECT_EQ(answerer.seen[0].text,
              "This file is already in the list :\n" + lower + "\nDo you still wish to add it ?");
    if (GetParam().added) {
        EXPECT_EQ(shown(), QStringList({"a.iso", "A.ISO", "b.iso"}));
        EXPECT_EQ(window->TotalSize, 180);
    } else {
        EXPECT_EQ(shown(), QStringList({"a.iso", "b.iso"}));
        EXPECT_EQ(window->TotalSize, 150);
    }
    EXPECT_EQ(joined(), shown());
    EXPECT_FALSE(window->OpenDialog1.multiSelect);
}

INSTANTIATE_TEST_SUITE_P(Answers, Duplicate,
                         ::testing::Values(DuplicateCase{"No", Reply::No, false},
                                           DuplicateCase{"Yes", Reply::Yes, true},
                                           DuplicateCase{"CloseBox", Reply::CloseBox, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManualTest, RemoveTakesOutTheSelectedEntryAndLeavesNothingSelected) {
    addThree();
    window->ListBox1->setCurrentRow(1);
    click(window->Label7);
    EXPECT_EQ(shown(), QStringList({"a.iso", "c.iso"}));
    EXPECT_EQ(joined(), shown());
    EXPECT_EQ(window->TotalSize, 107);
    EXPECT_EQ(window->Label34->text(), "Total Size :    107 bytes");
    EXPECT_EQ(selected(), -1);

    // A second click, with nothing selected, removes nothing.
    click(window->Label7);
    EXPECT_EQ(shown(), QStringList({"a.iso", "c.iso"}));
    EXPECT_EQ(window->TotalSize, 107);
}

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
        window->ListBox1->setCurrentRow(GetParam().selectedBefore);
    else
        window->ListBox1->clearSelection();
    click(GetParam().raise ? window->Label8 : window->Label9);
    EXPECT_EQ(shown(), GetParam().order);
    EXPECT_EQ(joined(), GetParam().order);
    EXPECT_EQ(selected(), GetParam().selectedAfter);
    EXPECT_EQ(window->TotalSize, 157);
}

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
    window->Edit2->setText("/somewhere/else.iso");
    add({makeFile("a.iso", 100)});
    {
        BoxAnswerer answerer({Reply::Ok});
        click(window->Label10);
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].title, "Error");
        EXPECT_EQ(answerer.seen[0].text, "You must add at least two files !");
        EXPECT_EQ(page(), window->TSManualChoose);
    }
    add({makeFile("b.iso", 50)});
    click(window->Label10);
    EXPECT_EQ(page(), window->TSSave);
    EXPECT_EQ(window->TSSave->Tag, 2);
    EXPECT_EQ(window->Label14->text(), "Choice of the ISO file");
    EXPECT_EQ(window->Edit2->text(), "/somewhere/else.iso");
}

TEST_F(ManualTest, LeavingAndComingBackStartsFromAnEmptyList) {
    addThree();
    click(window->Label33);
    EXPECT_EQ(page(), window->TSMainMenu);
    EXPECT_EQ(window->Label14->text(), "Manual choice of the files to concatenate");
    EXPECT_EQ(window->ListBox1->count(), 3) << "kept until the page is entered again";

    click(window->Label16);
    EXPECT_EQ(window->ListBox1->count(), 0);
    EXPECT_TRUE(window->InputFiles.empty());
    EXPECT_EQ(window->TotalSize, 0);
    EXPECT_EQ(window->Label34->text(), QString::fromUtf8("Taille totale : 0 octets"));
}

} // namespace
