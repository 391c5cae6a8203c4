/*
 * Holds the rules of the Duplicates mode between a finished search and the trash run.
 * state_after_search turns the worker's outcome into the next state; for a good one, from_report
 * stores the report with a view of indexes into it. The visible_ functions filter those indexes
 * again on each call, while the ticks live in two sets of nodes, separate from the filters. Ticks
 * enter through toggle_file and keep_one_files, and prune_selection brings them back in line with
 * the filters. Files and folders follow the same idea: an unticked copy has to stay, and a copy
 * outside the disposable places may not go while only disposable ones stay.
 */
#include "gui/app/dupes/results.h"

#include <algorithm>
#include <optional>

namespace qorv {
namespace {

// One copy stays, so three members of 4096 bytes save 8192. The test for more than one member also
// keeps an empty group from wrapping the unsigned subtraction to a huge number.
uint64_t group_savings(size_t members, uint64_t disk_size) {
    return members > 1 ? uint64_t(members - 1) * disk_size : 0;
}

// False for an empty list too, so a group without members is hidden like one made up of embedded
// copies while software is not shown.
bool any_standalone(const std::vector<Member>& members) {
    return std::any_of(members.begin(), members.end(), [](const Member& m) { return !is_embedded(m); });
}

}  // namespace

// A configured 1 MiB is already in the list and leaves four choices; a configured 5000 makes a
// fifth, which the sort puts between 4096 and 1 MiB.
std::vector<uint64_t> size_choices(uint64_t configured) {
    std::vector<uint64_t> out = {4096, 1ull << 20, 10ull << 20, 100ull << 20};
    if (std::find(out.begin(), out.end(), configured) == out.end()) out.push_back(configured);
    std::sort(out.begin(), out.end());
    return out;
}

// The order matters: the disposable copies are collected while `report` still holds its groups,
// and the view is built from r.report only after the move, since its indexes are used on that copy
// of the report from then on.
DupeResults DupeResults::from_report(DupeReport report, DupeOptions options, const Tree& tree, double similarity,
                                     uint64_t min_size, const DisposablePlaces& places) {
    DupeResults r;
    const DisposableNodes where(tree, places);
    auto note = [&](NodeId n) {
        if (where.contains(n)) r.disposable.insert(n);
    };
    // Files, folders and similar pairs share one set, so keepable() answers for a node of any of
    // the three.
    for (const FileGroup& g : report.files)
        for (const Member& m : g.members) note(m.node);
    for (const FolderGroup& g : report.folders)
        for (const Member& m : g.members) note(m.node);
    for (const SimilarPair& p : report.similar) note(p.a), note(p.b);
    r.options = std::move(options);
    r.report = std::move(report);
    r.view = DupeReport::view(r.report, tree, true, similarity);
    r.size_choices = qorv::size_choices(min_size);
    r.min_size = min_size;
    r.similarity = similarity;
    // Files is opened only when the view has neither an identical folder group nor a similar pair,
    // even if the files list is empty as well.
    r.tab = r.view.folders.empty() && r.view.pairs.empty() ? Tab::Files : Tab::Folders;
    return r;
}

// A cancelled search goes back to idle without a message. Every other error ends in DupeFailed
// with the text for Panicked, whatever its own value was.
DupeState state_after_search(JobResult<DupeReport> outcome, DupeOptions options, const Tree& tree,
                             double similarity, uint64_t min_size, const DisposablePlaces& places) {
    if (outcome.ok())
        return DupeResults::from_report(std::move(outcome).value(), std::move(options), tree, similarity, min_size,
                                        places);
    if (outcome.error() == JobError::Cancelled) return DupeIdle{};
    return DupeFailed{to_string(JobError::Panicked)};
}

// The result holds indexes into report.files, not positions in the view, so callers may use them
// on the report directly.
std::vector<uint32_t> DupeResults::visible_files(const DupeResults& r) {
    std::vector<uint32_t> out;
    auto keep = [&](uint32_t i) {
        const FileGroup& g = r.report.files[i];
        // Both filters must pass. With a min_size of 1 MiB a group of 4096-byte files is dropped
        // whatever its copies are; a larger group made up of embedded copies is dropped until
        // show_software is set.
        if (g.size >= r.min_size && (r.show_software || any_standalone(g.members))) out.push_back(i);
    };
    // The view leaves nested groups out, so showing them means walking the whole report instead.
    if (r.hide_nested) {
        out.reserve(r.view.files.size());
        for (uint32_t i : r.view.files) keep(i);
    } else {
        out.reserve(r.report.files.size());
        for (uint32_t i = 0; i < r.report.files.size(); ++i) keep(i);
    }
    return out;
}

// Each finding is ranked by the bytes it can save: a folder group by all copies but one, a pair by
// the smaller of its two sides as the report gives it.
std::vector<Finding> DupeResults::visible_findings(const DupeResults& r) {
    struct Ranked {
        uint64_t savings;
        Finding finding;
    };
    std::vector<Ranked> ranked;
    for (uint32_t i : r.view.folders) {
        const FolderGroup& g = r.report.folders[i];
        if (!r.show_software && !any_standalone(g.members)) continue;
        ranked.push_back({group_savings(g.members.size(), g.disk_size), {Finding::Kind::Folder, i}});
    }
    for (uint32_t i : r.view.pairs) {
        const SimilarPair& p = r.report.similar[i];
        // A pair is hidden only when both sides are embedded; one standalone side is enough to
        // show it, as with the groups above.
        if (!r.show_software && is_embedded(p.class_a) && is_embedded(p.class_b)) continue;
        ranked.push_back({p.min_disk_size, {Finding::Kind::Similar, i}});
    }
    // The sort must be stable and the folder loop must run first: a group of three folders at 10
    // bytes saves 20 and then stays ahead of a pair worth 20.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.savings > b.savings; });
    std::vector<Finding> out;
    out.reserve(ranked.size());
    for (const Ranked& x : ranked) out.push_back(x.finding);
    return out;
}

// Gives groups and pairs the same shape, so the callers need no case for each kind. The index is
// not checked; it has to come from this report.
std::vector<Member> DupeResults::members_of(const Finding& f) const {
    if (f.kind == Finding::Kind::Folder) return report.folders[f.index].members;
    const SimilarPair& p = report.similar[f.index];
    return {Member{p.a, p.class_a}, Member{p.b, p.class_b}};
}

// Example with one copy outside the trashes and one inside, both unticked: the outside one cannot
// be ticked, as the other is not keepable, but the inside one can. Once it is ticked, the outside
// copy is the last one and stays fixed.
bool DupeResults::can_toggle(std::span<const Member> members, NodeId node, CopyClass cls) const {
    if (checked_files.count(node)) return true;
    if (locked(cls)) return false;
    // A copy outside the trashes and caches may go only while another one outside stays.
    const bool outside = keepable(node);
    return std::any_of(members.begin(), members.end(), [&](const Member& m) {
        return m.node != node && !checked_files.count(m.node) && (!outside || keepable(m.node));
    });
}

// A folder can be part of several visible findings, and the rule has to hold in each of them: one
// finding in which no other copy would stay refuses the tick. A folder in no visible finding
// cannot be ticked.
bool DupeResults::can_toggle_folder(NodeId node) const {
    if (checked_folders.count(node)) return true;
    bool found = false;
    for (const Finding& f : visible_findings(*this)) {
        std::vector<Member> members = members_of(f);
        auto self = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.node == node; });
        if (self == members.end()) continue;
        if (locked(self->cls)) return false;
        const bool outside = keepable(node);
        bool other_stays = std::any_of(members.begin(), members.end(), [&](const Member& m) {
            return m.node != node && !checked_folders.count(m.node) && (!outside || keepable(m.node));
        });
        if (!other_stays) return false;
        found = true;
    }
    return found;
}

// Ticks in groups that the filters hide count as well, whereas plan_file_trash plans visible
// groups only. The two agree when prune_selection has run after a filter change.
uint64_t DupeResults::selected_bytes() const {
    if (checked_files.empty()) return 0;
    auto moved = [&](NodeId n) { return checked_files.count(n) > 0; };
    uint64_t sum = 0;
    for (const FileGroup& g : report.files) sum += g.freed_by(moved);
    return sum;
}

// Builds the surviving ticks anew from what is visible and swaps them in. The visible lists do not
// depend on the ticks, so it is fine to read them while the old set is still in place.
void DupeResults::prune_selection(DupeResults& r) {
    auto allowed = [&](const Member& m) { return !r.locked(m.cls); };
    if (!r.checked_files.empty()) {
        std::unordered_set<NodeId> keep;
        for (uint32_t gi : visible_files(r))
            for (const Member& m : r.report.files[gi].members)
                if (allowed(m) && r.checked_files.count(m.node)) keep.insert(m.node);
        r.checked_files = std::move(keep);
    }
    if (!r.checked_folders.empty()) {
        std::unordered_set<NodeId> keep;
        for (const Finding& f : visible_findings(r))
            for (const Member& m : r.members_of(f))
                if (allowed(m) && r.checked_folders.count(m.node)) keep.insert(m.node);
        r.checked_folders = std::move(keep);
    }
}

// Moving a folder takes everything below it along, so with /a and /a/b/c both ticked only /a is
// returned. The walk goes up to NO_NODE and stops at the first ticked ancestor.
std::vector<NodeId> DupeResults::selected_folder_roots(const Tree& tree) const {
    std::vector<NodeId> out;
    for (NodeId f : checked_folders) {
        bool covered = false;
        for (NodeId p = tree.node(f).parent; p != NO_NODE && !covered; p = tree.node(p).parent)
            covered = p != f && checked_folders.count(p) > 0;
        if (!covered) out.push_back(f);
    }
    // The set has no fixed order; sorting gives the same plan order for the same ticks.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<NodeId> keep_one_pick(std::span<const Member> members, bool unlock_embedded,
                                  const std::unordered_set<NodeId>& disposable,
                                  const std::unordered_set<NodeId>& pinned) {
    std::vector<NodeId> out;
    if (members.empty()) return out;
    auto keepable = [&](const Member& m) { return !disposable.count(m.node); };
    // Keeping a copy that frees nothing when moved lets every other copy free its bytes.
    auto keepable_pinned = [&](const Member& m) { return keepable(m) && pinned.count(m.node); };
    auto first = [&](auto&& wanted) -> std::optional<size_t> {
        for (size_t i = 0; i < members.size(); ++i)
            if (wanted(members[i])) return i;
        return std::nullopt;
    };
    if (unlock_embedded) {
        // Falls back step by step: the first pinned copy outside the disposable places, then the
        // first copy outside them, then index 0 when all copies are disposable.
        const size_t kept = first(keepable_pinned).value_or(first(keepable).value_or(0));
        for (size_t i = 0; i < members.size(); ++i)
            if (i != kept) out.push_back(members[i].node);
        return out;
    }
    // Locked, an embedded copy stays anyway; one outside the trashes and caches comes before any.
    std::optional<size_t> pick = first([&](const Member& m) { return is_embedded(m) && keepable(m); });
    // Each fallback runs only if the one before found nothing, so a disposable embedded copy is
    // chosen only when no copy at all is keepable.
    if (!pick) pick = first(keepable_pinned);
    if (!pick) pick = first(keepable);
    if (!pick) pick = first([](const Member& m) { return is_embedded(m); });
    const size_t kept = pick.value_or(0);
    // Embedded copies are skipped even when they are not the kept one. For a disposable
    // standalone, a keepable standalone and a disposable embedded copy, the second is kept and
    // only the first is returned.
    for (size_t i = 0; i < members.size(); ++i)
        if (i != kept && !is_embedded(members[i])) out.push_back(members[i].node);
    return out;
}

// Erasing first makes unticking free of any rule. For a tick, the first group holding the node
// decides, and the search ends there whether the tick was allowed or not.
void toggle_file(DupeResults& r, NodeId node) {
    if (r.checked_files.erase(node)) return;
    for (const FileGroup& g : r.report.files) {
        auto m = std::find_if(g.members.begin(), g.members.end(), [&](const Member& x) { return x.node == node; });
        if (m == g.members.end()) continue;
        if (r.can_toggle(g.members, node, m->cls)) r.checked_files.insert(node);
        return;
    }
}

namespace {

// Asks the group which members are pinned, so that keep_one_freed and keep_one_files choose the
// same copies and the promised saving matches the ticks set.
std::vector<NodeId> keep_one_picks(const DupeResults& r, const FileGroup& group) {
    std::unordered_set<NodeId> pinned;
    for (const Member& m : group.members)
        if (group.pinned(m.node)) pinned.insert(m.node);
    return keep_one_pick(group.members, r.unlock_embedded, r.disposable, pinned);
}

}  // namespace

uint64_t keep_one_freed(const DupeResults& r, uint32_t g) {
    if (g >= r.report.files.size()) return 0;
    const FileGroup& group = r.report.files[g];
    if (group.members.empty()) return 0;
    std::vector<NodeId> picks = keep_one_picks(r, group);
    // binary_search below needs the picks in ascending order, while keep_one_pick returns them in
    // member order.
    std::sort(picks.begin(), picks.end());
    return group.freed_by([&](NodeId n) { return std::binary_search(picks.begin(), picks.end(), n); });
}

void keep_one_files(DupeResults& r, uint32_t g) {
    if (g >= r.report.files.size()) return;
    const FileGroup& group = r.report.files[g];
    // The picks do not look at the present ticks. Every tick of the group is cleared before they
    // go in, so a kept copy that was ticked becomes free; ticks of other groups are untouched.
    std::vector<NodeId> picks = keep_one_picks(r, group);
    for (const Member& m : group.members) r.checked_files.erase(m.node);
    r.checked_files.insert(picks.begin(), picks.end());
}

}  // namespace qorv
