/*
 * Turns results and the tree into the strings the Development screen shows. dev_screen takes its
 * counts from totals, sums the selection for the footer and makes a card for each group, with a
 * row for each of its findings. Titles and paths are looked up in the tree by node id, so it must
 * be the tree the findings belong to. The results are only read: filters, grouping and selection
 * have to be settled before the call.
 */
#include "gui/app/clean/dev_texts.h"

#include "core/text.h"

#include "gui/app/i18n.h"
#include "gui/app/texts.h"

namespace qorv {
namespace {

constexpr const char* DOT = " \xC2\xB7 ";

const char* reason_key(CleanReason r) {
    switch (r) {
    case CleanReason::NoProject: return "clean.reason_no_project";
    case CleanReason::NoMarker: return "clean.reason_no_marker";
    case CleanReason::ProgramNearby: return "clean.reason_program";
    case CleanReason::Tracked: return "clean.reason_tracked";
    case CleanReason::GitFailed: return "clean.reason_git_failed";
    }
    return "clean.reason_no_project";
}

// A rule's own command wins; without one, a global cache gets the download text and anything else
// the automatic one.
std::string rebuild_hint(const CleanFinding& f, const CleanRuleInfo* info) {
    if (info && info->rebuild) return translate("clean.rebuild", {{"command", *info->rebuild}});
    if (f.kind == CleanKind::GlobalCache) return translate("clean.rebuild_download");
    return translate("clean.rebuild_auto");
}

DevRowView row_view(const DevResults& r, const Tree& tree, NodeId root, const CleanFinding& f,
                      const GroupKey& key) {
    // Null when the index is past the report's infos; the row then has an empty badge and a
    // general hint.
    const CleanRuleInfo* info = f.info < r.report.infos.size() ? &r.report.infos[f.info] : nullptr;
    DevRowView row;
    row.node = f.node;
    row.badge = info ? info->label : std::string();
    row.full_path = tree.path(f.node);
    // Under a project card the path starts from the project's folder; rule and global cards mix
    // places, so theirs starts from the scan's root node passed in.
    const std::string base = tree.path(key.kind == GroupKey::Kind::Project ? NodeId(key.value) : root);
    row.path = relative_to(row.full_path, base);
    // Project rows leave the age out, as their card shows one in its heading.
    if (key.kind != GroupKey::Kind::Project && f.mtime) row.age = i18n::age(r.age_days(f));
    row.size = i18n::bytes(f.size);
    row.hint = rebuild_hint(f, info);
    for (CleanReason reason : f.reasons) {
        if (!row.labels.empty()) row.labels += DOT;
        row.labels += translate(reason_key(reason));
        if (reason == CleanReason::GitFailed) row.why = shown_name(f.git_error);
    }
    // With recent_days 7, an age of 6 days gets the note and 7 does not. select_safe passes over
    // the same findings, so the note also tells why they stay unticked.
    if (f.mtime && r.age_days(f) < r.recent_days) row.note = translate("clean.recent");
    row.selected = r.selected.count(f.node) > 0;
    return row;
}

DevCardView card_view(const DevResults& r, const Tree& tree, NodeId root, const DevGroup& g) {
    DevCardView card;
    card.key = g.key;
    switch (g.key.kind) {
    case GroupKey::Kind::Project:
        card.title = relative_to(tree.path(NodeId(g.key.value)), tree.path(root));
        // The first finding in report order that has a time gives the card its age; it need not be
        // the newest.
        for (const CleanFinding* f : g.findings) {
            if (!f->mtime) continue;
            card.changed = translate("clean.changed", {{"age", i18n::age(r.age_days(*f))}});
            break;
        }
        break;
    case GroupKey::Kind::Rule:
        // Groups take the index from the finding unchecked, so it is checked here before use.
        card.title = g.key.value < r.report.infos.size() ? r.report.infos[g.key.value].label : std::string();
        break;
    case GroupKey::Kind::Global: card.title = translate("clean.global_group"); break;
    }
    card.size = i18n::bytes(g.total);
    card.rows.reserve(g.findings.size());
    for (const CleanFinding* f : g.findings) card.rows.push_back(row_view(r, tree, root, *f, g.key));
    return card;
}

}  // namespace

DevScreenView dev_screen(const DevResults& r, const Tree& tree, NodeId root) {
    DevScreenView s;
    const DevTotals t = r.totals();
    s.summary = t.visible == 0 ? translate("clean.none")
                               : translate("clean.summary", {{"folders", folders_text(t.visible)},
                                                             {"size", i18n::bytes(t.visible_bytes)}});
    if (!r.report.git_checked) s.summary += DOT + translate("clean.no_git");
    s.unsafe_label = translate("clean.show_unsafe", {{"count", i18n::count(t.unsafe)}});
    s.global_label = translate("clean.show_global", {{"count", i18n::count(t.global)}});
    // 512 visible findings give "12" here, as groups stops after 500.
    if (t.visible > DEV_ROW_LIMIT)
        s.more = translate("list.more", {{"count", i18n::count(t.visible - DEV_ROW_LIMIT)}});
    // One list serves both the count and the sum; selected_bytes would walk the findings again.
    // Selected findings count here even when a filter hides them.
    const std::vector<const CleanFinding*> chosen = r.selected_findings();
    uint64_t bytes = 0;
    for (const CleanFinding* f : chosen) bytes += f->size;
    s.any_selected = !chosen.empty();
    s.footer = r.trashing ? translate("dupes.checking")
                          : translate("dupes.selected", {{"files", folders_text(chosen.size())},
                                                         {"size", i18n::bytes(bytes)}});
    const std::vector<DevGroup> groups = r.groups(tree);
    s.cards.reserve(groups.size());
    for (const DevGroup& g : groups) s.cards.push_back(card_view(r, tree, root, g));
    return s;
}

std::string age_choice_label(uint64_t days) {
    // At 0 days no finding is too young for the age filter, hence the text for all ages.
    return days == 0 ? translate("clean.age_all") : i18n::age_threshold(days);
}

}  // namespace qorv
