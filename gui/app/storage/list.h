// The largest-items list beside the chart: the focus's live children largest first, at most 200
// rows with swatches and share bars, and the row handlers (each returns whether to repaint).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/app/state.h"
#include "gui/app/storage/chart.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {

inline constexpr size_t LIST_MAX_ROWS = 200;

// Live children of the focus, largest first, equal sizes in child-range order.
std::vector<NodeId> list_entries(const Ready& ready);

struct ListRow {
    NodeId node = 0;
    std::string name;  // label, with "/" after a folder
    uint64_t bytes = 0;
    std::string size;  // bytes in words
    float share = 0;  // of the focus's allocated bytes (or of 1 byte when the focus has none)
    chart::Hsla swatch;
    bool hovered = false;
};

struct ListModel {
    std::string subtitle;  // short label of the focus, " · ", its size
    std::vector<ListRow> rows;
    size_t total = 0;  // live children of the focus
    size_t more() const { return total > rows.size() ? total - rows.size() : 0; }
    std::string more_text;  // "list.more" when rows were left out, else empty
};

// The first `limit` list entries in list order, and how many there are in all. Sorts only what it
// returns, so a folder of a million entries costs one pass plus a partial sort.
std::vector<NodeId> top_entries(const Ready& ready, size_t limit, size_t* total);

// Rows for the current focus, hover, colouring and layout, texts in the current language. Cost: O(children + rows × (arcs or tiles)).
ListModel list_model(const Ready& ready, const TileCache& tiles, bool dark);

// The swatch of entry e as its chart segment looks unhighlighted; the rest colour when it has none.
chart::Hsla swatch_color(const Ready& ready, const TileCache& tiles, NodeId e, bool dark);

// The hover a row sets: node e as a direct child of the focus.
Hit row_hit(const Ready& ready, NodeId e);
bool hover_row(Ready& ready, NodeId e);
// Right press: makes e the context menu's item.
bool press_row(Ready& ready, NodeId e);
// Click: zooms into a folder with entries; always repaints.
bool open_row(Ready& ready, NodeId e);
bool leave_list(Ready& ready);

}  // namespace qorv
