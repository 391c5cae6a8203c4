/*
 * Upkeep of the duplicate and clean-up states, as overloads chosen by the state's variant type.
 * Apart from reset, each acts only on the results alternative, so an idle, running or failed
 * search adds no marks and has nothing to forget. Marks pass through raise_mark, which lets
 * findings overlap on a node.
 */
#include "gui/app/mode_upkeep.h"

#include <unordered_set>

#include "gui/app/mode_job.h"

namespace qorv {

void raise_mark(MarkMap& marks, NodeId node, Mark mark) {
    auto [it, inserted] = marks.try_emplace(node, mark);
    if (!inserted && mark > it->second) it->second = mark;
}

void add_marks(const CleanState& state, MarkMap& marks) {
    const auto* c = std::get_if<CleanResults>(&state);
    if (!c) return;
    for (const CleanFinding& f : c->report.findings)
        if (c->is_visible(f)) raise_mark(marks, f.node, Mark::Clean);
}

void add_marks(const DupeState& state, MarkMap& marks) {
    const auto* d = std::get_if<DupeResults>(&state);
    if (!d) return;
    std::vector<uint32_t> files = DupeResults::visible_files(*d);
    size_t copies = 0;
    for (uint32_t gi : files) copies += d->report.files[gi].members.size();
    // An upper bound for the file marks, since a node may already be in the map; it spares
    // rehashing while they are added.
    marks.reserve(marks.size() + copies);
    for (uint32_t gi : files)
        for (const Member& m : d->report.files[gi].members) raise_mark(marks, m.node, Mark::File);
    for (const Finding& f : DupeResults::visible_findings(*d)) {
        // The kind decides which list of the report `index` points into, so it must be checked
        // before indexing.
        if (f.kind == Finding::Kind::Similar) {
            const SimilarPair& p = d->report.similar[f.index];
            raise_mark(marks, p.a, Mark::Similar);
            raise_mark(marks, p.b, Mark::Similar);
        } else {
            for (const Member& m : d->report.folders[f.index].members) raise_mark(marks, m.node, Mark::Folder);
        }
    }
}

void forget(CleanState& state, const Tree& tree, const std::vector<NodeId>& nodes) {
    auto* c = std::get_if<CleanResults>(&state);
    if (!c) return;
    c->report.forget(tree, nodes);
    // Rebuilt from the findings that remain, so the report has to forget first; a selected node
    // without a finding drops out.
    std::unordered_set<NodeId> still;
    for (const CleanFinding& f : c->report.findings)
        if (c->selected.count(f.node)) still.insert(f.node);
    c->selected = std::move(still);
}

void forget(DupeState& state, const Tree& tree, const std::vector<NodeId>& nodes) {
    auto* d = std::get_if<DupeResults>(&state);
    if (!d) return;
    auto touches = [&](NodeId folder) {
        // Both directions count: removing a folder above a compared one takes it away, and
        // removing something inside changes its contents.
        for (NodeId r : nodes)
            if (r == folder || tree.is_ancestor(r, folder) || tree.is_ancestor(folder, r)) return true;
        return false;
    };
    DupeReport::forget(d->report, tree, nodes);
    if (d->compare && (touches(d->compare->a) || touches(d->compare->b))) d->compare.reset();
    // The view is derived from the report, so it is rebuilt after the report has forgotten the
    // nodes and before the selection is pruned.
    d->view = DupeReport::view(d->report, tree, true, d->similarity);
    DupeResults::prune_selection(*d);
}

void reset(CleanState& state) { ModeJob<CleanState, CleanSearch>::cancel(state); }
void reset(DupeState& state) { ModeJob<DupeState, DupeSearch>::cancel(state); }

bool holds_findings(const CleanState& state) { return std::holds_alternative<CleanResults>(state); }
bool holds_findings(const DupeState& state) { return std::holds_alternative<DupeResults>(state); }

bool ModeStates::holds_findings() const {
    bool any = false;
    // The states differ in type, hence the generic lambda. The qorv:: prefix is needed because the
    // member of the same name hides the free overloads.
    for_each_on_tree([&](const auto& s) { any = any || qorv::holds_findings(s); });
    return any;
}

}  // namespace qorv
