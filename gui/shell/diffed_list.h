// A list model over a vector of row values that, given the next rows, announces only what changed:
// the same keys in the same order update the rows that differ, anything else resets the model.
// A tick or a click then repaints one delegate rather than the whole list.
#pragma once

#include <QAbstractListModel>
#include <utility>
#include <vector>

namespace qorv {

template <class Row>
class DiffedList : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    const std::vector<Row>& rows() const { return rows_; }

protected:
    // The row at index, or null outside the list.
    const Row* row_at(const QModelIndex& index) const {
        if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= rows_.size()) return nullptr;
        return &rows_[size_t(index.row())];
    }

    template <class SameKey>
    void replace(std::vector<Row> next, SameKey same_key) {
        bool same = next.size() == rows_.size();
        for (size_t i = 0; same && i < next.size(); ++i) same = same_key(next[i], rows_[i]);
        if (!same) {
            beginResetModel();
            rows_ = std::move(next);
            endResetModel();
            return;
        }
        for (size_t i = 0; i < next.size(); ++i) {
            if (next[i] == rows_[i]) continue;
            rows_[i] = std::move(next[i]);
            QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at);
        }
    }

private:
    std::vector<Row> rows_;
};

}  // namespace qorv
