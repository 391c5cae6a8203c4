#include "gui/app/rescan.h"

#include "core/scan.h"
#include "gui/app/mode_job.h"
#include "gui/app/mode_state.h"
#include "gui/app/i18n.h"
#include "gui/app/upkeep.h"
#include "gui/app/texts.h"

namespace qorv {

bool can_rescan(const Ready& ready, NodeId node) {
    if (node == 0 || ready.scan.subscan) return false;
    const Node& n = ready.scan.tree->node(node);
    // Such folders have no contents in the tree; grafting a scan of them would count another file
    // system or a second path to a folder already counted.
    return n.is_dir() && !n.has(OTHER_DEVICE) && !n.has(ALREADY_SEEN);
}

RescanStartResult start_rescan(Ready& ready, NodeId node, const std::vector<std::string>& excludes) {
    if (!can_rescan(ready, node)) return {};
    ScanOptions options;
    options.roots = {ready.scan.tree->path(node)};
    options.excludes = excludes;
    // Below a scan root the folder is an entry of its parent, taken by the walk's rules: one replaced by
    // a link or with a file system mounted on it since is shown as the scan would show it.
    std::optional<uint64_t> within_dev;
    if (ready.scan.tree->node(node).parent != 0)
        if (const ScanRoot* root = ready.scan.tree->scan_root(node)) within_dev = root->dev;
    auto job = start_scan(options, within_dev);
    if (!job.ok()) {
        const auto* root = std::get_if<StartError::Root>(&job.error().value);
        const Tree& tree = *ready.scan.tree;
        const bool holds_root = node == ready.place.root || tree.is_ancestor(node, ready.place.root);
        if (root && root->kind == ErrorKind::NotFound && !holds_root) {
            std::string name = ready.label(node);
            remove_nodes(ready, std::span<const NodeId>(&node, 1));
            return {RescanStart::Vanished, {}, std::move(name)};
        }
        return {RescanStart::Failed, start_error_text(job.error()), {}};
    }
    begin_rescan(ready, node, std::move(job).value());
    return {RescanStart::Started, {}, {}};
}

void begin_rescan(Ready& ready, NodeId node, Job<Tree> job) {
    SubScan s;
    s.job = std::move(job);
    s.node = node;
    ready.scan.subscan = std::move(s);
}

RescanStep poll_rescan(Ready& ready) {
    if (!ready.scan.subscan || !ready.scan.subscan->job) return {RescanPoll::Absent, {}};
    auto result = take_finished(*ready.scan.subscan);
    if (!result) return {RescanPoll::Running, {}};
    const NodeId node = ready.scan.subscan->node;
    ready.scan.subscan.reset();
    return {RescanPoll::Ended, finish_rescan(ready, node, std::move(*result))};
}

RescanEnd finish_rescan(Ready& ready, NodeId node, JobResult<Tree> result) {
    RescanEnd end;
    if (!result.ok()) {
        end.error = to_string(result.error());
    } else if (ready.scan.tree->is_live(node)) {
        const bool focus_inside = ready.scan.tree->is_ancestor(node, ready.place.focus);
        // Check before copying: a refused graft changes nothing and needs no copy of the tree.
        const Tree& fresh = result.value();
        NodeId fresh_root = NO_NODE;
        const bool holds_root = node == ready.place.root || ready.scan.tree->is_ancestor(node, ready.place.root);
        if (auto refused = ready.scan.tree->check_replace(node, fresh, &fresh_root)) {
            end.error = to_string(*refused);
        } else if (holds_root && !fresh.node(fresh_root).is_dir()) {
            // The chart has nothing else to show: the chart's root stays the folder it was.
            end.error = to_string(ReplaceError::NotDirectory);
        } else if (auto err = ready.tree_mut(&fresh).replace_subtree(node, fresh)) {
            end.error = to_string(*err);
        } else {
            end.grafted = true;
            const Tree& tree = *ready.scan.tree;
            const bool still_dir = tree.node(node).is_dir();
            if (focus_inside || (!still_dir && ready.place.focus == node))
                ready.place.focus = still_dir ? node : tree.node(node).parent;
        }
    }
    ready.relayout();
    // The findings name nodes of the old tree: every state on the tree starts over.
    end.stale = ready.modes.stale_after_rescan();
    ready.modes.reset();
    ready.refresh_marks();
    return end;
}

std::string rescan_failed_text(const std::string& error) { return translate("rescan.failed", {{"error", error}}); }

std::string gone_text(const std::string& name) { return translate("storage.gone", {{"name", name}}); }

std::string rescan_running_text(const Ready& ready) {
    if (!ready.scan.subscan) return {};
    const std::string name = ready.label(ready.scan.subscan->node);
    return translate("rescan.running", {{"name", name}});
}

}  // namespace qorv
