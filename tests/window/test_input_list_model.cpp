// The manual list's model: the entries the list shows are the files the join takes, moved, added and removed
// together with their measurements.
#include "Main/InputListModel.h"

#include "temp_dir.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using velkor::InputListModel;
using velkor::listedSize;
using velkor::testing::TempDir;
using velkor::testing::writeFile;

namespace {

// Files a, b, c, d of 1, 2, 3 and 4 bytes, listed in that order.
class InputListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < names.size(); ++i) {
            writeFile(dir.file(names[i]), std::string(i + 1, 'x'));
            model.append(dir.file(names[i]));
        }
    }
    // The names shown, and each listed file's name and size, in list order.
    std::string shown() const {
        std::string order;
        for (int row = 0; row < model.rowCount(); ++row)
            order += model.index(row).data().toString().toStdString();
        return order;
    }
    // The files the join would take, told by the last letter of each path, with each stamp checked
    // against the size that letter implies: "c" must be 3 bytes. Comparing this with shown()
    // catches rows and inputs that drift apart.
    std::string joined() const {
        std::string order;
        for (std::size_t i = 0; i < model.inputs().size(); ++i) {
            const std::string& file = model.inputs().files()[i];
            order += file.substr(file.size() - 1);
            EXPECT_EQ(listedSize(model.inputs().stamps()[i]), file.back() - 'a' + 1) << file;
        }
        return order;
    }

    TempDir dir;
    // One letter each and in alphabetical order, because joined() works out a file's size from its
    // letter.
    const std::vector<std::string> names{"a", "b", "c", "d"};
    InputListModel model;
    // Declared after the model it watches, so it is built later and destroyed first. Fatal aborts
    // the run as soon as a change breaks the rules of Qt's item models.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(InputListModelTest, RowsShowTheFileNamesOfTheListAndTheTotalFollowsAddingAndRemoving) {
    EXPECT_EQ(shown(), "abcd");
    EXPECT_EQ(model.inputs().totalSize(), 10);
    EXPECT_TRUE(model.remove(1));
    // Three rows are left, so row 3 is just past the end.
    EXPECT_FALSE(model.remove(3));
    EXPECT_FALSE(model.remove(-1));
    EXPECT_EQ(shown(), "acd");
    EXPECT_EQ(joined(), "acd");
    // 1 + 3 + 4 bytes, without the 2 of "b".
    EXPECT_EQ(model.inputs().totalSize(), 8);
    model.reset({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.inputs().totalSize(), 0);
}

TEST_F(InputListModelTest, EntriesAreDraggedBetweenRowsNeverOntoOne) {
    const Qt::ItemFlags entry = model.flags(model.index(0));
    EXPECT_TRUE(entry.testFlag(Qt::ItemIsDragEnabled));
    EXPECT_TRUE(entry.testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(entry.testFlag(Qt::ItemIsDropEnabled));
    EXPECT_FALSE(entry.testFlag(Qt::ItemIsEditable));
    // The invalid index stands for the list itself, which must take drops for an entry to land
    // between rows.
    EXPECT_TRUE(model.flags(QModelIndex()).testFlag(Qt::ItemIsDropEnabled));
    EXPECT_EQ(model.supportedDropActions(), Qt::MoveAction);
}

struct RowsMove {
    int first, count, before;
    const char* order;
};

// A drag of rows first.. to stand before row `before` (counted before the move), as the list view asks it.
TEST_F(InputListModelTest, MovedRowsTakeTheirFilesAndMeasurementsAlong) {
    // With four rows, `before` 4 means the end. {1, 1, 3} puts b before d, which gives "acbd".
    const RowsMove moves[] = {{0, 1, 4, "bcda"}, {3, 1, 0, "dabc"}, {0, 2, 4, "cdab"},
                              {2, 2, 0, "cdab"}, {1, 2, 4, "adbc"}, {1, 1, 3, "acbd"}};
    for (const RowsMove& move : moves) {
        // Each move starts again from "abcd", so its expected order doesn't depend on the moves
        // before it.
        model.reset({});
        for (const std::string& name : names)
            model.append(dir.file(name));
        ASSERT_TRUE(model.moveRows(QModelIndex(), move.first, move.count, QModelIndex(), move.before))
            << move.order;
        EXPECT_EQ(shown(), move.order);
        EXPECT_EQ(joined(), move.order);
        EXPECT_EQ(model.inputs().totalSize(), 10);
    }
}

TEST_F(InputListModelTest, AMoveThatChangesNothingOrLeavesTheListIsRefused) {
    // In turn: before itself, before its next neighbour, into the moved block, a block running
    // past the end, a negative row, a target past the end, and no rows at all.
    const RowsMove refused[] = {{1, 1, 1, ""},  {1, 1, 2, ""}, {0, 2, 1, ""}, {3, 2, 0, ""},
                                {-1, 1, 0, ""}, {0, 1, 5, ""}, {0, 0, 3, ""}};
    for (const RowsMove& move : refused) {
        EXPECT_FALSE(model.moveRows(QModelIndex(), move.first, move.count, QModelIndex(), move.before))
            << move.first << " x" << move.count << " before " << move.before;
        EXPECT_EQ(joined(), "abcd");
    }
    // The same rows move when the parent is the list itself; here the source parent is an entry,
    // and entries have no children.
    EXPECT_FALSE(model.moveRows(model.index(0), 1, 1, QModelIndex(), 3));
    EXPECT_EQ(shown(), "abcd");
}

// moveTo names the row where the entry ends up, not the row it goes before: 0 to 2 gives "bcad",
// where moveRows with `before` 2 would give "bacd".
TEST_F(InputListModelTest, RaiseAndLowerMoveOneEntryToARow) {
    EXPECT_TRUE(model.moveTo(0, 2));
    EXPECT_EQ(joined(), "bcad");
    EXPECT_TRUE(model.moveTo(3, 0));
    EXPECT_EQ(joined(), "dbca");
    EXPECT_FALSE(model.moveTo(1, 1));
    EXPECT_EQ(shown(), "dbca");
}

} // namespace
