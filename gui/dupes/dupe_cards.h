// The cards of the Duplicates tabs as list models: at most CARD_LIMIT of them, replaced only where
// they changed, so a tick repaints one card rather than the whole list.
#pragma once

#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <utility>
#include <vector>

#include "gui/app/dupes/folders.h"
#include "gui/app/dupes/texts.h"
#include "gui/shell/diffed_list.h"

namespace qorv {

// The member rows of a card as QML reads them.
QVariantList member_rows(const std::vector<MemberRow>& rows);

class DupeCards : public DiffedList<GroupCard> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The cards belong to the Duplicates view.")

public:
    enum Role { GroupRole = Qt::UserRole + 1, TitleRole, CopiesRole, SavesRole, KeepEnabledRole, RowsRole };

    using DiffedList::DiffedList;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void set(std::vector<GroupCard> cards);
    const std::vector<GroupCard>& cards() const { return rows(); }
};

// The Folders tab's cards: identical groups and similar pairs.
class FolderCards : public DiffedList<FolderCard> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The cards belong to the Duplicates view.")

public:
    enum Role {
        PairRole = Qt::UserRole + 1,
        IndexRole,
        TitleRole,
        BadgeRole,
        CopiesRole,
        SavesRole,
        CompareARole,
        CompareBRole,
        SimilarityRole,
        KeepEnabledRole,
        RowsRole
    };

    using DiffedList::DiffedList;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void set(std::vector<FolderCard> cards);
    const std::vector<FolderCard>& cards() const { return rows(); }
};

}  // namespace qorv
