// The context menu of the chart and the list rows: its target, its entries and their conditions.
#pragma once

#include <string>
#include <vector>

#include "gui/app/state.h"

namespace qorv {

enum class MenuAction : uint8_t { Separator, ZoomIn, ZoomOut, RevealOther, CopyPath, Rescan, Trash };

struct MenuEntry {
    MenuAction action = MenuAction::Separator;
    const char* key = nullptr;  // translation key of the label; none for a separator
    bool enabled = true;
    bool operator==(const MenuEntry&) const = default;
};

struct ContextMenu {
    NodeId target = 0;
    std::string path;       // raw bytes of the target's full path, for the file manager
    std::string path_text;  // the same decoded (U+FFFD for invalid bytes), for the clipboard
    std::vector<MenuEntry> entries;
};

// The hovered node, else (a rest item or nothing hovered) the focus.
NodeId menu_target(const Ready& ready);

// Entries in order: zoom, separator, reveal, copy path, separator, rescan, trash (disabled for
// node 0 and the chart root). Never starts with or doubles a separator.
ContextMenu build_context_menu(const Ready& ready);

}  // namespace qorv
