/*
 * Feeds the tab's cards to QML as two levels of list models: SysCards holds one row per card head,
 * and a SysItems model per card name holds that card's item rows. SysCards::set splits each
 * incoming card between the two, and RowsRole hands the nested model to the delegate. Both convert
 * their text to Qt types only when a role is read.
 */
#include "gui/clean/sys_cards.h"

#include <set>

#include "gui/shell/qtext.h"

namespace qorv {

SysItems::SysItems(QObject* parent)
    : CardModel({{IdRole, "id"},
                 {LabelRole, "label"},
                 {TitledRole, "titled"},
                 {PathLineRole, "pathLine"},
                 {BadgeRole, "badge"},
                 {SizeRole, "size"},
                 {RevealRole, "reveal"},
                 {CheckedRole, "checked"},
                 {EnabledRole, "enabled"}},
                parent) {}

QVariant SysItems::value(const SysRow& row, int role) const {
    switch (role) {
    case IdRole: return qtext(row.id);
    case LabelRole: return qtext(row.label);
    case TitledRole: return row.titled;
    case PathLineRole: return qtext(row.path_line);
    case BadgeRole: return qtext(row.badge);
    case SizeRole: return qtext(row.size);
    case RevealRole: return row.reveal;
    case CheckedRole: return row.checked;
    case EnabledRole: return row.enabled;
    default: return {};
    }
}

void SysItems::set(std::vector<SysRow> rows) {
    set_rows(std::move(rows), [](const SysRow& r) -> const std::string& { return r.id; });
}

SysCards::SysCards(QObject* parent)
    : CardModel({{NameRole, "name"},
                 {TitleRole, "title"},
                 {HintRole, "hint"},
                 {TotalRole, "total"},
                 {CheckedRole, "checked"},
                 {MixedRole, "mixed"},
                 {EnabledRole, "enabled"},
                 {SmallRole, "small"},
                 {RowsRole, "rows"}},
                parent) {}

QVariant SysCards::value(const SysCard& c, int role) const {
    switch (role) {
    case NameRole: return qtext(c.name);
    case TitleRole: return qtext(c.title);
    case HintRole: return qtext(c.hint);
    case TotalRole: return qtext(c.total);
    case CheckedRole: return c.checked;
    case MixedRole: return c.mixed;
    case EnabledRole: return c.enabled;
    // A card without a summed row still yields a SysSmallLine, the default one with shown false,
    // so QML can read its fields without testing for an undefined value.
    case SmallRole: {
        SysSmallLine small;
        if (c.small) small = {true, qtext(c.small->text), qtext(c.small->size), c.small->checked, c.small->enabled};
        return QVariant::fromValue(small);
    }
    case RowsRole: {
        // Looks up with find, not items_of: a read is const and must not create a model. A card
        // without one gives a null object.
        auto it = items_.find(c.name);
        return QVariant::fromValue<QObject*>(it == items_.end() ? nullptr : it->second);
    }
    default: return {};
    }
}

void SysCards::set(std::vector<SysCard> cards) {
    // The items first, so a card that comes (back) shows its own at once.
    std::set<std::string> shown;
    for (SysCard& c : cards) {
        items_of(c.name)->set(std::move(c.rows));
        // A moved-from vector may hold anything; clearing it makes sure the stored head carries no
        // items.
        c.rows.clear();
        shown.insert(c.name);
    }
    set_rows(std::move(cards), [](const SysCard& c) -> const std::string& { return c.name; });
    // Models of cards that are gone are emptied, not deleted, and only after their rows have left.
    // With models for a and b and a new list holding just b, a's model is set to no rows and waits
    // in items_.
    for (auto& [name, items] : items_)
        if (!shown.count(name)) items->set({});
}

SysItems* SysCards::items_of(const std::string& name) {
    // A new name inserts a null pointer, and the reference writes the new model into that same map
    // slot. The models are Qt children of this object, which frees them.
    SysItems*& items = items_[name];
    if (!items) items = new SysItems(this);
    return items;
}

}  // namespace qorv
