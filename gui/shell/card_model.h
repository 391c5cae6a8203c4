// The list model every mode's results go through. A mode gives its rows as values (compared and
// copied, never QObjects), the key that tells rows apart, the names of its roles and how a row reads
// one; DiffedList announces only what changed between one list of rows and the next.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QVariant>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui/shell/diffed_list.h"

namespace qorv {

template <class Row>
class CardModel : public DiffedList<Row> {
public:
    QVariant data(const QModelIndex& index, int role) const final {
        const Row* row = this->row_at(index);
        return row ? value(*row, role) : QVariant();
    }
    QHash<int, QByteArray> roleNames() const final { return roles_; }

protected:
    // roles: the mode's role numbers with their names in QML.
    CardModel(QHash<int, QByteArray> roles, QObject* parent) : DiffedList<Row>(parent), roles_(std::move(roles)) {}

    // The value of role for row; nothing for a role that is none of the mode's.
    virtual QVariant value(const Row& row, int role) const = 0;

    // key_of(row) is unique within a list. A hashable key is looked up, so long lists cost linear
    // time; any other key is compared, rows by next rows, which short lists afford.
    template <class KeyOf>
    void set_rows(std::vector<Row> rows, KeyOf key_of) {
        using Key = std::decay_t<std::invoke_result_t<KeyOf, const Row&>>;
        if constexpr (std::is_default_constructible_v<std::hash<Key>>)
            this->replace_keyed(std::move(rows), key_of);
        else
            this->replace(std::move(rows), [&](const Row& a, const Row& b) { return key_of(a) == key_of(b); });
    }

private:
    QHash<int, QByteArray> roles_;
};

}  // namespace qorv
