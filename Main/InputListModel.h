#pragma once

#include "core/sets/input_list.h"

#include <QAbstractListModel>
#include <string>

namespace velkor {

// The files to join as the manual list shows them: each row is an entry of one InputList, shown by its file
// name. Dragging a row moves the entry with its measurement, so the list shown is the list joined.
class InputListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit InputListModel(QObject* parent = nullptr);

    const InputList& inputs() const { return m_inputs; }
    // The whole list at once, as the automatic road finds it or a test arranges it.
    void reset(InputList inputs);
    void append(std::string path);
    bool remove(int row);
    // Moves one entry so that it ends at row `to`, as the raise and lower links do.
    bool moveTo(int from, int to);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Rows are dragged and dropped between rows, never onto one.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    // What a drag inside the list asks for: the rows sourceRow.. now stand before destinationChild, counted
    // before the move.
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;

private:
    InputList m_inputs;
};

} // namespace velkor
