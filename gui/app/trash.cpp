/*
 * Takes one item from the confirmation dialog through the move to the trash and out of the tree. A
 * ticket captures the ready state's id, the tree version, the node and its path; trash_path and
 * trash_item test it against the present state before a move, and apply_trash tests it again
 * afterwards, because the tree may have changed meanwhile. The notification texts use only the
 * ticket and the error, so they can still be made once the node is gone.
 */
#include "gui/app/trash.h"

#include "gui/app/upkeep.h"
#include "gui/app/i18n.h"
#include "gui/app/move_outcome.h"
#include "gui/app/texts.h"

namespace qorv {

TrashTicket trash_ticket(const Ready& ready, NodeId node) {
    return TrashTicket{ready.id, ready.scan.tree_version, node, ready.scan.tree->path(node), ready.label(node)};
}

TrashDialog trash_dialog(const Ready& ready, const TrashTicket& t) {
    const Node& n = ready.scan.tree->node(t.node);
    std::string detail = i18n::bytes(n.disk_bytes);
    if (n.is_dir()) {
        detail += " \xC2\xB7 ";
        detail += entries_text(n.descendants);
    }
    return TrashDialog{translate("trash.title", {{"name", t.name}}), detail + "\n" + translate("trash.text"),
                       translate("trash.ok"), translate("trash.cancel")};
}

std::string trash_done_text(const TrashTicket& t) {
    return move_note(ITEM_WORDS, MoveOutcome::Moved, MoveFacts::item(t.name)).text;
}

std::string trash_failed_text(const TrashTicket& t, const ActionError& e) {
    return move_note(ITEM_WORDS, outcome_of(e), MoveFacts::item(t.name, action_reason(e))).text;
}

std::string trash_stale_text(const TrashTicket& t) {
    const std::string reason = action_reason(ActionError{t.path, ErrorKind::Changed, {}});
    return move_note(ITEM_WORDS, MoveOutcome::Changed, MoveFacts::item(t.name, reason)).text;
}

bool node_current(const Ready& ready, uint64_t ready_id, uint64_t tree_version, NodeId node, std::string_view path) {
    if (ready.id != ready_id) return false;
    const Tree& tree = *ready.scan.tree;
    // A replaced tree can be smaller, so the id is checked against its size before is_live or path
    // may use it.
    if (node >= tree.size()) return false;
    if (ready.scan.tree_version == tree_version) return tree.is_live(node);
    // After a version change, say from 4 to 5, the id may denote another item, so the path has to
    // match too.
    return tree.is_live(node) && tree.path(node) == path;
}

bool ticket_current(const Ready& ready, const TrashTicket& t) {
    return node_current(ready, t.ready_id, t.tree_version, t.node, t.path);
}

std::optional<std::string> trash_path(const Ready* ready, const TrashTicket& t) {
    // The chart root and node 0 are never offered for the trash.
    if (!ready || t.node == 0 || t.node == ready->place.root || !ticket_current(*ready, t)) return std::nullopt;
    return t.path;
}

std::optional<TrashItem> trash_item(const Ready* ready, const TrashTicket& t) {
    if (!trash_path(ready, t)) return std::nullopt;
    return qorv::trash_item(*ready->scan.tree, t.node);
}

TrashApplied apply_trash(Ready& ready, const TrashTicket& t, const Result<Ok, ActionError>& moved) {
    const bool vanished = !moved.ok() && moved.error().kind == ErrorKind::NotFound;
    if ((!moved.ok() && !vanished) || !ticket_current(ready, t)) return {};
    NodeId n = t.node;
    const bool removed = !remove_nodes(ready, std::span<const NodeId>(&n, 1)).empty();
    // An item gone from disk whose ticket is also stale returned above with both flags false;
    // vanished is never set without removed.
    return TrashApplied{removed, vanished && removed};
}

}  // namespace qorv
