/*
 * Wraps an InputList as a flat Qt list model, so that attached views follow its order. Changes to
 * the list go through methods that surround them with the matching begin and end notifications,
 * which Qt needs to keep selections and persistent indexes right. Single moves and drags both end
 * in moveRows.
 */
#include "Main/InputListModel.h"

#include "Main/NativePath.h"
#include "core/base/path_names.h"

#include <utility>

namespace velkor {

InputListModel::InputListModel(QObject* parent) : QAbstractListModel(parent) {}

void InputListModel::reset(InputList inputs) {
    beginResetModel();
    m_inputs = std::move(inputs);
    endResetModel();
}

void InputListModel::append(std::string path) {
    // Taken before the append, the count is the index the new entry will have.
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_inputs.append(std::move(path));
    endInsertRows();
}

bool InputListModel::remove(int row) {
    if (row < 0 || row >= rowCount())
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_inputs.remove(static_cast<std::size_t>(row));
    endRemoveRows();
    return true;
}

bool InputListModel::moveTo(int from, int to) {
    // moveRows counts its destination before the move, so going down needs one more: from 1 to 3
    // passes 4. With `to` equal to `from` nothing moves and the result is false.
    return moveRows(QModelIndex(), from, 1, QModelIndex(), to > from ? to + 1 : to);
}

int InputListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_inputs.size());
}

QVariant InputListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return fromNativePath(fileNameOf(m_inputs.files()[static_cast<std::size_t>(index.row())]));
}

Qt::ItemFlags InputListModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the space between rows, so drops are accepted only there.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

Qt::DropActions InputListModel::supportedDropActions() const {
    return Qt::MoveAction;
}

bool InputListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                              const QModelIndex& destinationParent, int destinationChild) {
    const int rows = rowCount();
    if (sourceParent.isValid() || destinationParent.isValid() || count < 1 || sourceRow < 0 ||
        sourceRow + count > rows || destinationChild < 0 || destinationChild > rows)
        return false;
    // beginMoveRows refuses a move onto the rows themselves, which changes nothing.
    if (!beginMoveRows(QModelIndex(), sourceRow, sourceRow + count - 1, QModelIndex(), destinationChild))
        return false;
    // Entries move one at a time and keep their order. Going down, each removal brings the next
    // entry to sourceRow: A B C D with rows 0-1 before 3 gives B C A D, then C A B D. Going up,
    // source and target both advance.
    for (int i = 0; i < count; ++i) {
        const bool down = destinationChild > sourceRow;
        const int from = down ? sourceRow : sourceRow + i;
        const int to = down ? destinationChild - 1 : destinationChild + i;
        m_inputs.moveTo(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    }
    endMoveRows();
    return true;
}

} // namespace velkor
