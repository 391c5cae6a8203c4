#include "gui/app/rescan.h"

namespace qorv {

void begin_rescan(Ready& ready, NodeId node, Job<Tree> job) {
    SubScan s;
    s.job = std::move(job);
    s.node = node;
    ready.subscan = std::move(s);
}

RescanStep poll_rescan(Ready& ready) {
    if (!ready.subscan || !ready.subscan->job) return {RescanPoll::Absent, {}};
    if (!ready.subscan->job->is_finished()) return {RescanPoll::Running, {}};
    SubScan s = std::move(*ready.subscan);
    ready.subscan.reset();
    JobResult<Tree> result = std::move(*s.job).wait();
    return {RescanPoll::Ended, finish_rescan(ready, s.node, std::move(result))};
}

RescanEnd finish_rescan(Ready& ready, NodeId node, JobResult<Tree> result) {
    RescanEnd end;
    if (!result.ok()) {
        end.error = to_string(result.error());
    } else if (ready.tree->is_live(node)) {
        const bool focus_inside = ready.tree->is_ancestor(node, ready.focus);
        // Check before copying: a refused graft changes nothing and needs no copy of the tree.
        const Tree& fresh = result.value();
        int fresh_roots = 0;
        NodeId fresh_root = 0;
        fresh.for_each_child(0, [&](NodeId c) {
            ++fresh_roots;
            fresh_root = c;
        });
        if (fresh_roots != 1) {
            end.error = to_string(ReplaceError::NotOneRoot);
        } else if (!ready.tree->node(node).is_dir() || !fresh.node(fresh_root).is_dir()) {
            end.error = to_string(ReplaceError::NotDirectory);
        } else if (auto err = ready.tree_mut().replace_subtree(node, fresh)) {
            end.error = to_string(*err);
        } else {
            end.grafted = true;
            if (focus_inside) ready.focus = node;
        }
    }
    ready.relayout();
    ready.marks = std::make_shared<const MarkMap>();
    if (auto* c = std::get_if<CleanSearch>(&ready.clean); c && c->job) c->job->request_cancel();
    ready.clean = CleanIdle{};
    if (auto* d = std::get_if<DupeSearch>(&ready.dupes); d && d->job) d->job->request_cancel();
    end.dupes_stale = !std::holds_alternative<DupeIdle>(ready.dupes);
    ready.dupes = DupeIdle{};
    return end;
}

}  // namespace qorv
