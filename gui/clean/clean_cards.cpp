/*
 * Presents the cards to QML as list rows. A view asks data for one role of one card and gets that
 * field converted to a variant; the card's findings travel nested, as a list of maps under
 * RowsRole. New cards enter through set, which hands them to the base list with the test for when
 * two are the same card.
 */
#include "gui/clean/clean_cards.h"

#include <QVariantMap>

#include "gui/shell/qtext.h"

namespace qorv {
namespace {

QVariantList rows_of(const CleanCardView& c) {
    QVariantList out;
    out.reserve(qsizetype(c.rows.size()));
    for (const CleanRowView& r : c.rows) {
        out.push_back(QVariantMap{{"node", QVariant::fromValue<quint32>(r.node)},
                                  {"badge", qtext(r.badge)},
                                  {"path", qtext(r.path)},
                                  {"fullPath", QByteArray(r.full_path.data(), qsizetype(r.full_path.size()))},
                                  {"age", qtext(r.age)},
                                  {"size", qtext(r.size)},
                                  {"hint", qtext(r.hint)},
                                  {"labels", qtext(r.labels)},
                                  {"why", qtext(r.why)},
                                  {"note", qtext(r.note)},
                                  {"selected", r.selected}});
    }
    return out;
}

}  // namespace

QVariant CleanCards::data(const QModelIndex& index, int role) const {
    const CleanCardView* card = row_at(index);
    if (!card) return {};
    const CleanCardView& c = *card;
    switch (role) {
    case KindRole: return int(c.key.kind);
    case TitleRole: return qtext(c.title);
    case ChangedRole: return qtext(c.changed);
    case SizeRole: return qtext(c.size);
    // The whole list is built anew on each read of this role, so its cost grows with the card's
    // findings.
    case RowsRole: return rows_of(c);
    default: return {};
    }
}

QHash<int, QByteArray> CleanCards::roleNames() const {
    return {{KindRole, "kind"}, {TitleRole, "title"}, {ChangedRole, "changed"}, {SizeRole, "size"}, {RowsRole, "rows"}};
}

void CleanCards::set(std::vector<CleanCardView> cards) {
    replace(std::move(cards), [](const CleanCardView& a, const CleanCardView& b) { return a.key == b.key; });
}

}  // namespace qorv
