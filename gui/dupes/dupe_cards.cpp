/*
 * Serves two flat list models, one for groups of copies and one for folder findings, in which a
 * card is a head row followed by rows for its copies. A set head pointer marks a head row. Both
 * models share the copies' roles through member_data and with_members, and answer the head roles
 * themselves. Their set methods differ in the key that identifies a card.
 */
#include "gui/dupes/dupe_cards.h"

#include "gui/shell/qtext.h"

namespace qorv {
namespace {

// A role of a copy's row; nothing when role is none of them.
template <class Card>
QVariant member_data(const CardRow<Card>& row, int role, const auto& path_of) {
    // path_of is called only by the roles that show a path, so reading a size or a check state
    // looks up none.
    const MemberRow& m = row.member;
    switch (role) {
    case HeadRole: return bool(row.head);
    case LastRole: return row.last;
    case NodeRole: return QVariant::fromValue<quint32>(m.node);
    case EmbeddedRole: return m.embedded;
    case CheckedRole: return m.checked;
    case EnabledRole: return m.enabled;
    case PathRole: return row.head ? QString() : qtext(path_of(m.node).shown);
    case FullPathRole: {
        if (row.head) return QByteArray();
        const std::string full = path_of(m.node).full;
        // Handed over as bytes, since a file name need not be valid UTF-8 and a QString could not
        // give it back unchanged. QByteArray copies the data, so it may outlive the local string.
        return QByteArray(full.data(), qsizetype(full.size()));
    }
    case SizeRole: return qtext(m.size);
    case LockRole: return qtext(lock_text(m.lock));
    case OtherNamesRole:
        // With a count of zero, other_name is not looked up at all.
        return m.other_names ? qtext(other_names_text(path_of(m.other_name).shown, m.other_names)) : QString();
    default: return {};
    }
}

// A tab's head roles with the copies' roles.
QHash<int, QByteArray> with_members(QHash<int, QByteArray> heads) {
    // Inserting overwrites an entry with the same number, so head roles and copies' roles must not
    // share one. QML knows EnabledRole as allowed.
    heads.insert({{HeadRole, "head"},         {LastRole, "last"},       {NodeRole, "node"},
                  {EmbeddedRole, "embedded"}, {CheckedRole, "checked"}, {EnabledRole, "allowed"},
                  {PathRole, "path"},         {FullPathRole, "fullPath"}, {SizeRole, "size"},
                  {OtherNamesRole, "otherNames"}, {LockRole, "lockReason"}});
    return heads;
}

}  // namespace

DupeCards::DupeCards(QObject* parent)
    : CardList(with_members({{GroupRole, "group"},
                             {TitleRole, "title"},
                             {CopiesRole, "copies"},
                             {SavesRole, "saves"},
                             {KeepEnabledRole, "keepEnabled"}}),
               parent) {}

QVariant DupeCards::value(const Row& row, int role) const {
    // The role's number decides who answers: below FirstHeadRole it goes to member_data, from
    // there on to the switch below. A new role placed on the wrong side would come back as an
    // empty QVariant.
    if (role < FirstHeadRole) return member_data(row, role, [this](NodeId n) { return path_of(n); });
    // A copy's row has no head, so it reads from this empty card and its titles and totals come
    // out blank instead of dereferencing null.
    static const GroupCard none;
    const GroupCard& c = row.head ? *row.head : none;
    switch (role) {
    // A copy still has to name its group, and takes it from row.card. The key given in set is the
    // group number itself, so group 7 has key 7 and the narrowing cast loses nothing.
    case GroupRole: return QVariant::fromValue<quint32>(row.head ? c.group : uint32_t(row.card));
    case TitleRole: return qtext(c.title);
    case CopiesRole: return qtext(c.copies);
    case SavesRole: return qtext(c.saves);
    case KeepEnabledRole: return c.keep_enabled;
    default: return {};
    }
}

void DupeCards::set(std::vector<GroupCard> cards, std::shared_ptr<const Tree> tree, std::string base_path) {
    set_cards(std::move(cards), std::move(tree), std::move(base_path), [](const GroupCard& c) { return uint64_t(c.group); });
}

FolderCards::FolderCards(QObject* parent)
    : CardList(with_members({{PairRole, "pair"},
                             {IndexRole, "findingIndex"},
                             {TitleRole, "title"},
                             {BadgeRole, "badge"},
                             {CopiesRole, "copies"},
                             {SavesRole, "saves"},
                             {CompareARole, "compareA"},
                             {CompareBRole, "compareB"},
                             {SimilarityRole, "similarity"},
                             {KeepEnabledRole, "keepEnabled"}}),
               parent) {}

QVariant FolderCards::value(const Row& row, int role) const {
    if (role < FirstHeadRole) return member_data(row, role, [this](NodeId n) { return path_of(n); });
    static const FolderCard none;
    const FolderCard& c = row.head ? *row.head : none;
    // On a copy's row these roles report the empty card's values, so the pair, index and compare
    // roles tell something about a finding only on its head.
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
    default: return {};
    }
}

void FolderCards::set(std::vector<FolderCard> cards, std::shared_ptr<const Tree> tree, std::string base_path) {
    // Groups and pairs have indices of their own: the kind tells them apart.
    set_cards(std::move(cards), std::move(tree), std::move(base_path), [](const FolderCard& c) {
        // The shift binds before the or, so bit 31 carries the kind and the bits below it the
        // index. Index 5 gives 5 for a group and 2147483653 for a similar pair. The keys stay
        // distinct as long as indices are below 2147483648.
        return uint64_t(c.finding.kind == Finding::Kind::Similar) << 31 | c.finding.index;
    });
}

}  // namespace qorv
