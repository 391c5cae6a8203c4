/*
 * Connects the duplicates mode to the rest of the window: it marks findings in the tree, follows
 * removed nodes and answers what a rescan makes stale. Marks and removals concern only a state
 * that holds results; in other states both calls do nothing.
 */
#include "gui/app/dupes/mode_state.h"

#include "gui/app/i18n.h"
#include "gui/app/mode_job.h"

namespace qorv {

void DupeModeState::add_marks(MarkMap& marks) const {
    const auto* d = std::get_if<DupeResults>(&state);
    if (!d) return;
    std::vector<uint32_t> files = DupeResults::visible_files(*d);
    // Copies are counted first so the map can grow once instead of rehashing while the marks go
    // in.
    size_t copies = 0;
    for (uint32_t gi : files) copies += d->report.files[gi].members.size();
    marks.reserve(marks.size() + copies);
    for (uint32_t gi : files)
        for (const Member& m : d->report.files[gi].members) raise_mark(marks, m.node, Mark::File);
    for (const Finding& f : DupeResults::visible_findings(*d)) {
        if (f.kind == Finding::Kind::Similar) {
            const SimilarPair& p = d->report.similar[f.index];
            raise_mark(marks, p.a, Mark::Similar);
            raise_mark(marks, p.b, Mark::Similar);
        } else {
            for (const Member& m : d->report.folders[f.index].members) raise_mark(marks, m.node, Mark::Folder);
        }
    }
}

void DupeModeState::forget(const Tree& tree, const std::vector<NodeId>& nodes) {
    auto* d = std::get_if<DupeResults>(&state);
    if (!d) return;
    // A folder is affected when a removed node is the folder itself, lies above it or lies inside
    // it; a removed sibling does not count.
    auto touches = [&](NodeId folder) {
        for (NodeId r : nodes)
            if (r == folder || tree.is_ancestor(r, folder) || tree.is_ancestor(folder, r)) return true;
        return false;
    };
    // The order matters: findings refer to the report by index, so the view must be rebuilt after
    // the report has changed, and the selection is pruned last, against both.
    DupeReport::forget(d->report, tree, nodes);
    if (d->compare && (touches(d->compare->a) || touches(d->compare->b))) d->compare.reset();
    d->view = DupeReport::view(d->report, tree, true, d->similarity);
    DupeResults::prune_selection(*d);
}

void DupeModeState::reset() { ModeJob<DupeState, DupeSearch>::cancel(state); }

bool DupeModeState::holds_findings() const { return std::holds_alternative<DupeResults>(state); }

std::optional<std::string> DupeModeState::stale_after_rescan() const {
    // A search still running also gives the message; only an idle mode has nothing to go stale.
    if (std::holds_alternative<DupeIdle>(state)) return std::nullopt;
    return translate("dupes.stale");
}

}  // namespace qorv
