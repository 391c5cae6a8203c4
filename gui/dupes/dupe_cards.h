// The Files tab's cards as a list model: at most CARD_LIMIT of them, replaced only where they changed,
// so a tick repaints one card rather than the whole list.
#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "gui/app/dupes/texts.h"

namespace qorv {

class DupeCards : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The cards belong to the Duplicates view.")

public:
    enum Role { GroupRole = Qt::UserRole + 1, TitleRole, CopiesRole, SavesRole, KeepEnabledRole, RowsRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Same groups in the same order: only the cards that differ announce a change.
    void set(std::vector<GroupCard> cards);
    const std::vector<GroupCard>& cards() const { return cards_; }

private:
    std::vector<GroupCard> cards_;
};

}  // namespace qorv
