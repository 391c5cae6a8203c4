#include "gui/app/trash.h"

#include "gui/app/upkeep.h"

namespace qorv {

TrashTicket trash_ticket(const Ready& ready, NodeId node) {
    return TrashTicket{ready.id, ready.tree_version, node, ready.tree->path(node), ready.label(node)};
}

bool ticket_current(const Ready& ready, const TrashTicket& t) {
    if (ready.id != t.ready_id) return false;
    const Tree& tree = *ready.tree;
    if (t.node >= tree.size()) return false;
    if (ready.tree_version == t.tree_version) return tree.is_live(t.node);
    return tree.is_live(t.node) && tree.path(t.node) == t.path;
}

std::optional<std::string> trash_path(const Ready* ready, const TrashTicket& t) {
    if (!ready || !ticket_current(*ready, t)) return std::nullopt;
    return t.path;
}

TrashApplied apply_trash(Ready& ready, const TrashTicket& t, const Result<Ok, ActionError>& moved) {
    if (!moved.ok() || !ticket_current(ready, t)) return {};
    NodeId n = t.node;
    return TrashApplied{!remove_nodes(ready, std::span<const NodeId>(&n, 1)).empty()};
}

}  // namespace qorv
