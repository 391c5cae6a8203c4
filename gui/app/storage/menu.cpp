/*
 * Builds the context menu for the hovered node or the focus. The target and its path are stored in
 * the menu when it is built, so a later hover change does not alter them.
 */
#include "gui/app/storage/menu.h"

#include "core/text.h"
#include "gui/app/rescan.h"
#include "gui/app/storage/nav.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

// Does nothing at the start or after another separator, so a menu without zoom entries opens with
// the reveal entry.
void separator(std::vector<MenuEntry>& entries) {
    if (!entries.empty() && entries.back().action != MenuAction::Separator)
        entries.push_back({MenuAction::Separator, nullptr, true});
}

}  // namespace

NodeId menu_target(const Ready& ready) { return chart_of(ready).hover.is_node() ? chart_of(ready).hover.node : ready.place.focus; }

ContextMenu build_context_menu(const Ready& ready) {
    ContextMenu m;
    m.target = menu_target(ready);
    m.path = ready.scan.tree->path(m.target);
    m.path_text = utf8_lossy(m.path);
    auto& e = m.entries;
    if (can_zoom_into(ready, m.target)) e.push_back({MenuAction::ZoomIn, "menu.zoom_in", true});
    // Offered only on the focus itself, and not when the focus is the root.
    if (m.target == ready.place.focus && m.target != ready.place.root) e.push_back({MenuAction::ZoomOut, "menu.zoom_out", true});
    separator(e);
    e.push_back({MenuAction::RevealOther, "menu.reveal_other", true});
    e.push_back({MenuAction::CopyPath, "menu.copy_path", true});
    separator(e);
    if (can_rescan(ready, m.target)) e.push_back({MenuAction::Rescan, "menu.rescan", true});
    // This entry is disabled rather than left out, so the separator above never ends the menu.
    e.push_back({MenuAction::Trash, "menu.trash", m.target != 0 && m.target != ready.place.root});
    return m;
}

}  // namespace qorv
