// The cards of the Duplicates tabs as list models: at most CARD_LIMIT of them, replaced only where
// they changed, so a tick repaints one card rather than the whole list.
#pragma once

#include <QAbstractListModel>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <utility>
#include <vector>

#include "gui/app/dupes/folders.h"
#include "gui/app/dupes/texts.h"

namespace qorv {

// The member rows of a card as QML reads them.
QVariantList member_rows(const std::vector<MemberRow>& rows);

// What both card lists share: the same keys in the same order announce only the cards that differ.
class CardList : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_; }

protected:
    template <class Card, class Key>
    void replace(std::vector<Card>& have, std::vector<Card> next, Key key) {
        bool same = next.size() == have.size();
        for (size_t i = 0; same && i < next.size(); ++i) same = key(next[i]) == key(have[i]);
        if (!same) {
            beginResetModel();
            have = std::move(next);
            count_ = int(have.size());
            endResetModel();
            return;
        }
        for (size_t i = 0; i < next.size(); ++i) {
            if (next[i] == have[i]) continue;
            have[i] = std::move(next[i]);
            QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at);
        }
    }

private:
    int count_ = 0;
};

class DupeCards : public CardList {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The cards belong to the Duplicates view.")

public:
    enum Role { GroupRole = Qt::UserRole + 1, TitleRole, CopiesRole, SavesRole, KeepEnabledRole, RowsRole };

    using CardList::CardList;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void set(std::vector<GroupCard> cards);
    const std::vector<GroupCard>& cards() const { return cards_; }

private:
    std::vector<GroupCard> cards_;
};

// The Folders tab's cards: identical groups and similar pairs.
class FolderCards : public CardList {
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

    using CardList::CardList;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void set(std::vector<FolderCard> cards);
    const std::vector<FolderCard>& cards() const { return cards_; }

private:
    std::vector<FolderCard> cards_;
};

}  // namespace qorv
