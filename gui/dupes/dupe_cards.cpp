#include "gui/dupes/dupe_cards.h"

#include <QVariantMap>

namespace qorv {
namespace {

QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QVariantList rows_of(const GroupCard& c) {
    QVariantList out;
    for (const MemberRow& r : c.rows) {
        out.push_back(QVariantMap{{"node", QVariant::fromValue<quint32>(r.node)},
                                  {"embedded", r.embedded},
                                  {"checked", r.checked},
                                  {"enabled", r.enabled},
                                  {"path", qtext(r.path)},
                                  {"fullPath", QByteArray(r.full_path.data(), qsizetype(r.full_path.size()))}});
    }
    return out;
}

}  // namespace

int DupeCards::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(cards_.size()); }

QVariant DupeCards::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= cards_.size()) return {};
    const GroupCard& c = cards_[size_t(index.row())];
    switch (role) {
    case GroupRole: return QVariant::fromValue<quint32>(c.group);
    case TitleRole: return qtext(c.title);
    case CopiesRole: return qtext(c.copies);
    case SavesRole: return qtext(c.saves);
    case KeepEnabledRole: return c.keep_enabled;
    case RowsRole: return rows_of(c);
    default: return {};
    }
}

QHash<int, QByteArray> DupeCards::roleNames() const {
    return {{GroupRole, "group"},   {TitleRole, "title"},           {CopiesRole, "copies"},
            {SavesRole, "saves"},   {KeepEnabledRole, "keepEnabled"}, {RowsRole, "rows"}};
}

void DupeCards::set(std::vector<GroupCard> cards) {
    bool same_groups = cards.size() == cards_.size();
    for (size_t i = 0; same_groups && i < cards.size(); ++i) same_groups = cards[i].group == cards_[i].group;
    if (!same_groups) {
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
