#include "gui/clean/clean_cards.h"

#include <QVariantMap>

namespace qorv {
namespace {

QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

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
                                  {"selected", r.selected}});
    }
    return out;
}

}  // namespace

int CleanCards::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(cards_.size()); }

QVariant CleanCards::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= cards_.size()) return {};
    const CleanCardView& c = cards_[size_t(index.row())];
    switch (role) {
    case KindRole: return int(c.key.kind);
    case TitleRole: return qtext(c.title);
    case ChangedRole: return qtext(c.changed);
    case SizeRole: return qtext(c.size);
    case RowsRole: return rows_of(c);
    default: return {};
    }
}

QHash<int, QByteArray> CleanCards::roleNames() const {
    return {{KindRole, "kind"}, {TitleRole, "title"}, {ChangedRole, "changed"}, {SizeRole, "size"}, {RowsRole, "rows"}};
}

void CleanCards::set(std::vector<CleanCardView> cards) {
    bool same_keys = cards.size() == cards_.size();
    for (size_t i = 0; same_keys && i < cards.size(); ++i) same_keys = cards[i].key == cards_[i].key;
    if (!same_keys) {
        beginResetModel();
        cards_ = std::move(cards);
        endResetModel();
        return;
    }
    for (size_t i = 0; i < cards.size(); ++i) {
        if (cards[i] == cards_[i]) continue;
        cards_[i] = std::move(cards[i]);
        QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at);
    }
}

}  // namespace qorv
