// A list model over a vector of row values that, given the next rows, announces only what changed:
// rows whose key stays update where they differ, rows that went or came are removed or inserted in
// runs, and only a list that keeps none of its rows resets the model. A tick or a click then repaints
// one delegate (keeping its focus), and a view keeps its scroll position when rows go (after a move
// to the trash). Neighbouring changed rows are announced as one range.
#pragma once

#include <QAbstractListModel>
#include <unordered_map>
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

    // Costs rows x next key comparisons at worst, which short card lists (a few hundred rows) afford.
    template <class SameKey>
    void replace(std::vector<Row> next, SameKey same_key) {
        auto later_in_next = [&](const Row& r, size_t from) {
            for (size_t j = from; j < next.size(); ++j)
                if (same_key(next[j], r)) return true;
            return false;
        };
        apply(next, [&](const Row& a, const Row& b) { return same_key(a, b); }, later_in_next);
    }

    // The same for long lists: key_of gives a row's hashable key, unique within a list, and the
    // positions of the next keys are looked up, so the cost is linear in both lists.
    template <class KeyOf>
    void replace_keyed(std::vector<Row> next, KeyOf key_of) {
        using Key = std::decay_t<decltype(key_of(next.front()))>;
        std::unordered_map<Key, size_t> at;
        bool indexed = false;
        auto later_in_next = [&](const Row& r, size_t from) {
            // Not needed while the keys line up, as they do after a tick. from only grows, and rows
            // before it may have been moved out already, so they are left out.
            if (!indexed) {
                at.reserve(next.size() - from);
                for (size_t j = from; j < next.size(); ++j) at.emplace(key_of(next[j]), j);
                indexed = true;
            }
            auto found = at.find(key_of(r));
            return found != at.end() && found->second >= from;
        };
        apply(next, [&](const Row& a, const Row& b) { return key_of(a) == key_of(b); }, later_in_next);
    }

private:
    // Walks both lists in order: a row whose key comes later in next stays and the new rows before it
    // are inserted; a row whose key does not stays removed. Rows are moved out of next, which
    // later_in_next reads.
    template <class SameKey, class LaterInNext>
    void apply(std::vector<Row>& next, SameKey same_key, LaterInNext later_in_next) {
        bool keeps_any = false;
        for (size_t i = 0; i < rows_.size() && !keeps_any; ++i)
            keeps_any = i < next.size() && same_key(next[i], rows_[i]) ? true : later_in_next(rows_[i], 0);
        if (!keeps_any && !(rows_.empty() && next.empty())) {
            beginResetModel();
            rows_ = std::move(next);
            endResetModel();
            return;
        }
        int changed_from = -1, changed_to = -1;
        auto flush = [&] {
            if (changed_from < 0) return;
            Q_EMIT dataChanged(index(changed_from), index(changed_to));
            changed_from = changed_to = -1;
        };
        size_t i = 0, j = 0;  // i: position in rows_ as it is being changed; j: position in next
        while (i < rows_.size() || j < next.size()) {
            if (i < rows_.size() && j < next.size() && same_key(next[j], rows_[i])) {
                if (!(next[j] == rows_[i])) {
                    rows_[i] = std::move(next[j]);
                    if (changed_from < 0 || changed_to != int(i) - 1) {
                        flush();
                        changed_from = int(i);
                    }
                    changed_to = int(i);
                }
                ++i, ++j;
            } else if (i < rows_.size() && !later_in_next(rows_[i], j)) {
                flush();
                size_t end = i + 1;
                while (end < rows_.size() && !later_in_next(rows_[end], j)) ++end;
                beginRemoveRows({}, int(i), int(end - 1));
                rows_.erase(rows_.begin() + std::ptrdiff_t(i), rows_.begin() + std::ptrdiff_t(end));
                endRemoveRows();
            } else {
                flush();
                // next[j] is new: insert it and the new rows after it, up to the next row that stays.
                size_t end = j + 1;
                while (end < next.size() && !(i < rows_.size() && same_key(next[end], rows_[i]))) ++end;
                beginInsertRows({}, int(i), int(i + (end - j) - 1));
                rows_.insert(rows_.begin() + std::ptrdiff_t(i), std::make_move_iterator(next.begin() + std::ptrdiff_t(j)),
                             std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
                endInsertRows();
                i += end - j;
                j = end;
            }
        }
        flush();
    }

    std::vector<Row> rows_;
};

}  // namespace qorv
