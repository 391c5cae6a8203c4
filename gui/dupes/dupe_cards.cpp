#include "gui/dupes/dupe_cards.h"

#include <QVariantMap>

#include "gui/shell/qtext.h"

namespace qorv {

QVariantList member_rows(const std::vector<MemberRow>& rows) {
    QVariantList out;
    for (const MemberRow& r : rows) {
        out.push_back(QVariantMap{{"node", QVariant::fromValue<quint32>(r.node)},
                                  {"embedded", r.embedded},
                                  {"checked", r.checked},
                                  {"enabled", r.enabled},
                                  {"path", qtext(r.path)},
                                  {"size", qtext(r.size)},
                                  {"otherNames", qtext(r.other_names)},
                                  {"fullPath", QByteArray(r.full_path.data(), qsizetype(r.full_path.size()))}});
    }
    return out;
}

QVariant DupeCards::data(const QModelIndex& index, int role) const {
    const GroupCard* row = row_at(index);
    if (!row) return {};
    const GroupCard& c = *row;
    switch (role) {
    case GroupRole: return QVariant::fromValue<quint32>(c.group);
    case TitleRole: return qtext(c.title);
    case CopiesRole: return qtext(c.copies);
    case SavesRole: return qtext(c.saves);
    case KeepEnabledRole: return c.keep_enabled;
    case RowsRole: return member_rows(c.rows);
    default: return {};
    }
}

QHash<int, QByteArray> DupeCards::roleNames() const {
    return {{GroupRole, "group"},   {TitleRole, "title"},           {CopiesRole, "copies"},
            {SavesRole, "saves"},   {KeepEnabledRole, "keepEnabled"}, {RowsRole, "rows"}};
}

void DupeCards::set(std::vector<GroupCard> cards) {
    replace(std::move(cards), [](const GroupCard& a, const GroupCard& b) { return a.group == b.group; });
}

QVariant FolderCards::data(const QModelIndex& index, int role) const {
    const FolderCard* row = row_at(index);
    if (!row) return {};
    const FolderCard& c = *row;
    switch (role) {
    case PairRole: return c.finding.kind == Finding::Kind::Similar;
    case IndexRole: return QVariant::fromValue<quint32>(c.finding.index);
    case TitleRole: return qtext(c.title);
    case BadgeRole: return qtext(c.badge);
    case CopiesRole: return qtext(c.copies);
    case SavesRole: return qtext(c.saves);
    case CompareARole: return QVariant::fromValue<quint32>(c.compare_a);
    case CompareBRole: return QVariant::fromValue<quint32>(c.compare_b);
    case SimilarityRole: return c.similarity;
    case KeepEnabledRole: return c.keep_enabled;
    case RowsRole: return member_rows(c.rows);
    default: return {};
    }
}

QHash<int, QByteArray> FolderCards::roleNames() const {
    return {{PairRole, "pair"},         {IndexRole, "findingIndex"},  {TitleRole, "title"},
            {BadgeRole, "badge"},       {CopiesRole, "copies"},       {SavesRole, "saves"},
            {CompareARole, "compareA"}, {CompareBRole, "compareB"},   {SimilarityRole, "similarity"},
            {KeepEnabledRole, "keepEnabled"}, {RowsRole, "rows"}};
}

void FolderCards::set(std::vector<FolderCard> cards) {
    replace(std::move(cards), [](const FolderCard& a, const FolderCard& b) { return a.finding == b.finding; });
}

}  // namespace qorv
