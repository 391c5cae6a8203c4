// The cards of the Duplicates tabs as one flat list model: a row for each card's head and one for
// each of its copies, so the list view makes delegates only for the rows in view however many copies
// a group has, and a tick changes one row in place (its delegate, and the focus in it, stay). At most
// CARD_LIMIT cards; rows are replaced only where they changed.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/tree.h"
#include "gui/app/dupes/folders.h"
#include "gui/app/dupes/texts.h"
#include "gui/shell/card_model.h"

namespace qorv {

// One row of a tab's list: a card's head (its values without the copies) or one copy.
template <class Card>
struct CardRow {
    uint64_t card = 0;                 // the card's key within its list
    std::shared_ptr<const Card> head;  // the head's values; null on a copy's row
    MemberRow member;                  // a copy's row
    bool last = false;                 // the card's last row, which closes it
    bool operator==(const CardRow& o) const {
        return card == o.card && last == o.last && member == o.member &&
               (head == o.head || (head && o.head && *head == *o.head));
    }
};

// What both tabs' lists share: the flattening, the diff by (card, copy), and the copies' paths,
// made when a row is read.
template <class Card>
class CardList : public CardModel<CardRow<Card>> {
public:
    using Row = CardRow<Card>;

    // The cards as last set, with their copies.
    const std::vector<Card>& cards() const { return cards_; }

protected:
    using CardModel<Row>::CardModel;

    // key_of(card) is unique within a list and below 2^32; paths are made against base_path in tree.
    template <class KeyOf>
    void set_cards(std::vector<Card> cards, std::shared_ptr<const Tree> tree, std::string base_path, KeyOf key_of) {
        const bool paths_moved = tree != tree_ || base_path != base_path_;
        tree_ = std::move(tree);
        base_path_ = std::move(base_path);
        std::vector<Row> rows;
        size_t n = 0;
        for (const Card& c : cards) n += 1 + c.rows.size();
        rows.reserve(n);
        for (const Card& c : cards) {
            auto head = std::make_shared<Card>(c);
            head->rows.clear();
            const uint64_t key = key_of(c);
            rows.push_back(Row{key, std::move(head), {}, c.rows.empty()});
            for (size_t i = 0; i < c.rows.size(); ++i) rows.push_back(Row{key, nullptr, c.rows[i], i + 1 == c.rows.size()});
        }
        cards_ = std::move(cards);
        this->set_rows(std::move(rows), [](const Row& r) {
            return r.card << 32 | (r.head ? uint64_t(NO_NODE) : uint64_t(r.member.node));
        });
        // The same nodes under a changed tree or chart root read their paths again.
        if (paths_moved && this->rowCount() > 0) Q_EMIT this->dataChanged(this->index(0), this->index(this->rowCount() - 1));
    }

    MemberPath path_of(NodeId node) const { return tree_ ? member_path(*tree_, base_path_, node) : MemberPath{}; }

private:
    std::vector<Card> cards_;
    std::shared_ptr<const Tree> tree_;
    std::string base_path_;
};

// Roles of a copy's row, shared by both tabs; a head's row gives their empty values.
enum MemberRole {
    HeadRole = Qt::UserRole + 1,
    LastRole,
    NodeRole,
    EmbeddedRole,
    CheckedRole,
    EnabledRole,
    PathRole,
    FullPathRole,
    SizeRole,
    OtherNamesRole,
    LockRole,
    FirstHeadRole  // the tabs' own head roles start here
};

class DupeCards : public CardList<GroupCard> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The cards belong to the Duplicates view.")

public:
    enum Role { GroupRole = FirstHeadRole, TitleRole, CopiesRole, SavesRole, KeepEnabledRole };

    explicit DupeCards(QObject* parent = nullptr);

    void set(std::vector<GroupCard> cards, std::shared_ptr<const Tree> tree = {}, std::string base_path = {});

protected:
    QVariant value(const Row& row, int role) const override;
};

// The Folders tab's cards: identical groups and similar pairs.
class FolderCards : public CardList<FolderCard> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The cards belong to the Duplicates view.")

public:
    enum Role {
        PairRole = FirstHeadRole,
        IndexRole,
        TitleRole,
        BadgeRole,
        CopiesRole,
        SavesRole,
        CompareARole,
        CompareBRole,
        SimilarityRole,
        KeepEnabledRole
    };

    explicit FolderCards(QObject* parent = nullptr);

    void set(std::vector<FolderCard> cards, std::shared_ptr<const Tree> tree = {}, std::string base_path = {});

protected:
    QVariant value(const Row& row, int role) const override;
};

}  // namespace qorv
