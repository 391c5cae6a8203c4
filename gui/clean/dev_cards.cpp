/*
 * Presents the cards to QML, one field per role, with each card's findings nested as typed rows.
 * The constructor fixes the role names that QML binds to, and value does the conversion when a
 * role is read.
 */
#include "gui/clean/dev_cards.h"

#include <QVariantList>

#include "gui/shell/qtext.h"

namespace qorv {
namespace {

// A list of gadgets, which QML reads as an array of typed rows (a QList of them it would not).
QVariantList rows_of(const DevCardView& c) {
    QVariantList out;
    out.reserve(qsizetype(c.rows.size()));
    for (const DevRowView& r : c.rows) {
        // Filled by position, so the order has to follow DevMemberRow's fields; two neighbouring
        // strings swapped here would still compile.
        const DevMemberRow row{r.node, qtext(r.badge), qtext(r.path),
                                 QByteArray(r.full_path.data(), qsizetype(r.full_path.size())), qtext(r.age),
                                 qtext(r.size), qtext(r.hint), qtext(r.labels), qtext(r.why), qtext(r.note), r.selected};
        out.push_back(QVariant::fromValue(row));
    }
    return out;
}

}  // namespace

DevCards::DevCards(QObject* parent)
    : CardModel({{KindRole, "kind"}, {TitleRole, "title"}, {ChangedRole, "changed"}, {SizeRole, "size"}, {RowsRole, "rows"}},
                parent) {}

QVariant DevCards::value(const DevCardView& c, int role) const {
    switch (role) {
    case KindRole: return int(c.key.kind);
    case TitleRole: return qtext(c.title);
    case ChangedRole: return qtext(c.changed);
    case SizeRole: return qtext(c.size);
    case RowsRole: return rows_of(c);
    default: return {};
    }
}

void DevCards::set(std::vector<DevCardView> cards) {
    // The written return type keeps the key a reference; a deduced one would copy it at each call.
    set_rows(std::move(cards), [](const DevCardView& c) -> const GroupKey& { return c.key; });
}

}  // namespace qorv
