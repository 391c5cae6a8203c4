/*
 * Builds what the Folders tab shows and applies the user's ticks and similarity threshold to the
 * results. For drawing, folder_toggles first works out which folders may be ticked across all
 * visible findings, and folder_card then reads that table for each row's lock. The handlers change
 * DupeResults directly: a new threshold rebuilds the view and then prunes the selection, while
 * ticks go into checked_folders. Cards and toggle tables are snapshots and must be built again
 * after such a change.
 */
#include "gui/app/dupes/folders.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "core/dupes/view.h"
#include "core/tree_links.h"
#include "core/text.h"
#include "gui/app/i18n.h"
#include "gui/app/texts.h"

namespace qorv {

uint64_t finding_savings(const DupeResults& r, const Finding& f) {
    if (f.kind == Finding::Kind::Similar) return r.report.similar[f.index].min_disk_size;
    const FolderGroup& g = r.report.folders[f.index];
    // Three copies of 100 bytes save 200, as one copy stays. The test keeps size() - 1 from
    // wrapping to a huge number for an empty group.
    return g.members.size() > 1 ? uint64_t(g.members.size() - 1) * g.disk_size : 0;
}

std::string folders_summary(const DupeResults& r, const std::vector<Finding>& visible) {
    uint64_t savings = 0;
    for (const Finding& f : visible) savings += finding_savings(r, f);
    std::string text;
    if (visible.empty()) {
        text = translate("dupes.folders_none");
    } else {
        std::string findings = findings_text(visible.size()), bytes = i18n::bytes(savings);
        text = translate("dupes.folders_summary", {{"findings", findings}, {"savings", bytes}});
    }
    const size_t in_view = r.view.folders.size() + r.view.pairs.size();
    // With 10 groups and 4 pairs in the view and 11 findings visible, 3 are hidden. The comparison
    // guards the unsigned subtraction against wrapping.
    const uint64_t hidden = in_view > visible.size() ? in_view - visible.size() : 0;
    return summary_line(std::move(text), r.report.unreadable, r.show_software, hidden);
}

std::string similarity_label(double threshold) {
    std::string percent = similarity_percent(threshold);
    return translate("dupes.similarity", {{"percent", percent}});
}

std::string folders_selection_text(const DupeResults& r, const Tree& tree) {
    std::vector<NodeId> roots = r.selected_folder_roots(tree);
    // A file linked from outside the selected folders stays on the disk.
    const uint64_t bytes = freed_by_removing(tree, roots);
    std::string files = folders_text(roots.size()), size = i18n::bytes(bytes);
    return translate("dupes.selected", {{"files", files}, {"size", size}});
}

// A folder may be ticked only if another member stays unticked, hence the test for at least 2. Of
// three free members with one ticked, two are open and either may be ticked; after that one is
// open and is refused. With one keepable member and two others, all open, the keepable one is
// refused, since it is the only one of its kind, while the others see three open and are allowed.
FolderToggles folder_toggles(const DupeResults& r, const std::vector<Finding>& visible) {
    FolderToggles out;
    for (const Finding& f : visible) {
        const std::vector<Member> members = r.members_of(f);
        // Both counts must be complete before the second loop, because each member's answer
        // depends on the whole finding.
        size_t unticked = 0, unticked_keepable = 0;
        for (const Member& m : members) {
            const bool open = r.checked_folders.count(m.node) == 0;
            unticked += open;
            unticked_keepable += open && r.keepable(m.node);
        }
        for (const Member& m : members) {
            const bool checked = r.checked_folders.count(m.node) > 0;
            // Unticked: it must not be locked here, and another member must stay unticked (outside the
            // trashes and caches, when this one is outside them).
            const bool here =
                checked || (!r.locked(m.cls) && (r.keepable(m.node) ? unticked_keepable : unticked) >= 2);
            // A folder can appear in more than one finding. emplace keeps the first answer and the
            // later ones are joined with "and", so a single refusal is enough to block it.
            auto [at, fresh] = out.emplace(m.node, here);
            if (!fresh) at->second = at->second && here;
        }
    }
    return out;
}

FolderCard folder_card(const DupeResults& r, const Tree& tree, const Finding& f, const FolderToggles& toggles) {
    FolderCard c;
    c.finding = f;
    auto row = [&](const Member& m) {
        // A folder missing from the table is treated like a refused one, so the card must be given
        // toggles built from findings that include its own.
        auto may = toggles.find(m.node);
        const bool checked = r.checked_folders.count(m.node) > 0;
        MemberLock lock = MemberLock::None;
        if (r.trashing)
            lock = MemberLock::Trashing;
        else if (may == toggles.end() || !may->second)
            // The toggles say only no; of the reasons, a lock is the one the user can lift.
            lock = !checked && r.locked(m.cls) ? MemberLock::Embedded : MemberLock::LastCopy;
        return member_row(m, checked, lock);
    };
    std::string saved = i18n::bytes(finding_savings(r, f));
    if (f.kind == Finding::Kind::Folder) {
        const FolderGroup& g = r.report.folders[f.index];
        c.title = shown_name(tree.name(g.members.front().node));
        c.badge = translate("dupes.identical");
        std::string count = std::to_string(g.members.size()), each = i18n::bytes(g.disk_size);
        std::string entries = entries_text(g.entries);
        c.copies = translate("dupes.folder_copies", {{"count", count}, {"size", each}, {"entries", entries}});
        c.saves = translate("dupes.saves", {{"size", saved}});
        // Reading members[1] requires a group of at least two members.
        c.compare_a = g.members[0].node;
        c.compare_b = g.members[1].node;
        c.keep_enabled = !r.trashing;
        for (const Member& m : g.members) c.rows.push_back(row(m));
        return c;
    }
    const SimilarPair& p = r.report.similar[f.index];
    std::string na = shown_name(tree.name(p.a)), nb = shown_name(tree.name(p.b));
    c.title = na == nb ? na : na + " \u2194 " + nb;
    std::string percent = similarity_percent(p.similarity);
    c.badge = translate("dupes.similar_badge", {{"percent", percent}});
    c.saves = translate("dupes.saves_smaller", {{"size", saved}});
    c.compare_a = p.a;
    c.compare_b = p.b;
    c.similarity = p.similarity;
    for (const Member& m : r.members_of(f)) {
        MemberRow mr = row(m);
        // The two folders of a similar pair can differ in size, so each row gets its own folder's
        // allocated size.
        mr.size = i18n::bytes(tree.node(m.node).disk_bytes);
        c.rows.push_back(std::move(mr));
    }
    return c;
}

bool set_similarity(DupeResults& r, const Tree& tree, float value) {
    const double x = double(value) / 100.0;
    // Written as a negated "greater than" so that a value that is not a number also counts as no
    // change, since every comparison with it is false.
    if (!(std::abs(r.similarity - x) > std::numeric_limits<double>::epsilon())) return false;
    r.similarity = x;
    // The new threshold and view must be in place before the pruning, which is given only r and
    // would otherwise see the old view.
    r.view = DupeReport::view(r.report, tree, true, x);
    DupeResults::prune_selection(r);
    return true;
}

bool SimilaritySlider::set(double to) {
    // Narrowed to float before the comparison. A double such as 90.1 differs from its float form,
    // so comparing it directly would report a change each time the same value is set. A value of
    // 30 is kept as 50.
    const float kept = static_cast<float>(std::clamp(to, double(MIN), double(MAX)));
    if (kept == value) return false;
    value = kept;
    return true;
}

std::optional<bool> SimilaritySlider::apply(DupeState& state, const Tree& tree) const {
    auto* results = std::get_if<DupeResults>(&state);
    if (!results) return std::nullopt;
    return set_similarity(*results, tree, value);
}

void toggle_folder(DupeResults& r, NodeId node) {
    // Unticking needs no permission; the rules are asked only before a tick is added.
    if (r.checked_folders.erase(node)) return;
    if (r.can_toggle_folder(node)) r.checked_folders.insert(node);
}

void keep_one_folders(DupeResults& r, uint32_t g) {
    if (g >= r.report.folders.size()) return;
    const std::vector<Member> members = r.report.folders[g].members;
    // The old ticks must go before the table is built, because folder_toggles lets a ticked folder
    // pass without testing its lock or the other members.
    for (const Member& m : members) r.checked_folders.erase(m.node);
    std::vector<NodeId> picks = keep_one_pick(members, r.unlock_embedded, r.disposable);
    // Every pick is judged against the selection without the group's ticks, so one table serves.
    const FolderToggles toggles = folder_toggles(r, DupeResults::visible_findings(r));
    // The table judges one tick at a time: for three free members it says yes to all three, so the
    // picks themselves must leave one out. Picks that are refused or not in a visible finding are
    // dropped, and the group may end up with no ticks.
    std::vector<NodeId> kept;
    for (NodeId n : picks)
        if (auto may = toggles.find(n); may != toggles.end() && may->second) kept.push_back(n);
    r.checked_folders.insert(kept.begin(), kept.end());
}

}  // namespace qorv
