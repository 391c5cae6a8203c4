// A move to the trash from the confirmation dialog to the update of the tree, as the storage view
// makes it for one item and the other modes for each of theirs. A ticket taken when the dialog opens
// carries the node with its path and the identity of the tree it belongs to; the move and the
// removal happen only while that still denotes the same item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/actions.h"
#include "core/result.h"
#include "gui/app/state.h"

namespace qorv {

struct TrashTicket {
    uint64_t ready_id = 0;
    uint64_t tree_version = 0;
    NodeId node = 0;
    std::string path;  // raw bytes
    std::string name;  // label shown in the dialog and the notifications
};

// Taken when the confirmation dialog opens.
TrashTicket trash_ticket(const Ready& ready, NodeId node);

// The confirmation dialog's texts for the ticket's node: "trash.title" with the name; its size (and
// for a folder its entry count), a line break and "trash.text"; the two button labels.
struct TrashDialog {
    std::string title;
    std::string body;
    std::string ok;
    std::string cancel;
};
TrashDialog trash_dialog(const Ready& ready, const TrashTicket& t);

// Notifications: "trash.done", "trash.failed" with the reason, and "trash.failed" with
// "error.changed" when a stale ticket was not moved at all.
std::string trash_done_text(const TrashTicket& t);
std::string trash_failed_text(const TrashTicket& t, const ActionError& e);
std::string trash_stale_text(const TrashTicket& t);

// The ticket still names the item it was made for: the same ready state, and either the same tree
// version or a node that is still live under the same path (a rescan elsewhere, or another
// removal, happened in between).
bool ticket_current(const Ready& ready, const TrashTicket& t);
// The same test for any node id captured with a ready state's identity and tree version.
bool node_current(const Ready& ready, uint64_t ready_id, uint64_t tree_version, NodeId node, std::string_view path);

// The path to move when the dialog is confirmed, or none when the ticket is stale: the tree was
// replaced, or the node was trashed, rescanned away or lies below a removed node.
std::optional<std::string> trash_path(const Ready* ready, const TrashTicket& t);
// The same check, giving what the scan saw of the item, for move_to_trash's last re-check.
std::optional<TrashItem> trash_item(const Ready* ready, const TrashTicket& t);

struct TrashApplied {
    bool removed = false;  // the tree changed
    bool vanished = false;  // the move found the item gone: removed all the same, say "storage.gone"
};
// A successful move, or one that found the item no longer on disk: removes the node when the
// ticket is still current, else leaves the tree alone (this tree no longer holds it as the same
// node). Any other failure changes nothing and is applied by the caller's notification only.
TrashApplied apply_trash(Ready& ready, const TrashTicket& t, const Result<Ok, ActionError>& moved);

}  // namespace qorv
