/*
 * Builds the rows of the list beside the chart and handles the pointer on them. list_model takes
 * its entries from top_entries and fills each row from the tree, the current layout and the hover.
 * The row handlers write to the hover in the shared chart state, which list_model reads back to
 * mark the hovered row and the context menu reads to find its target.
 */
#include "gui/app/storage/list.h"

#include <algorithm>

#include "gui/app/labels.h"
#include "gui/app/storage/nav.h"
#include "gui/app/i18n.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

// Children are collected in range order, so ids ascend: ordering equal sizes by id is the stable order.
struct Larger {
    const Tree* tree;
    // Two different ids never tie, so sorts that do not keep equal elements in place still give
    // one fixed order.
    bool operator()(NodeId a, NodeId b) const {
        uint64_t sa = tree->node(a).disk_bytes, sb = tree->node(b).disk_bytes;
        return sa != sb ? sa > sb : a < b;
    }
};

std::vector<NodeId> live_children(const Tree& tree, NodeId n) {
    std::vector<NodeId> out;
    out.reserve(tree.node(n).child_count);
    tree.for_each_child(n, [&](NodeId c) { out.push_back(c); });
    return out;
}

}  // namespace

std::vector<NodeId> list_entries(const Ready& ready) {
    std::vector<NodeId> out = live_children(*ready.scan.tree, ready.place.focus);
    Larger larger{ready.scan.tree.get()};
    // One linear check saves the sort when the children are already in order.
    if (!std::is_sorted(out.begin(), out.end(), larger)) std::sort(out.begin(), out.end(), larger);
    return out;
}

// total may be null; it is set before the cut, so it counts every live child. limit must be at
// least 1, because the check reads the entry at limit - 1.
std::vector<NodeId> top_entries(const Ready& ready, size_t limit, size_t* total) {
    std::vector<NodeId> out = live_children(*ready.scan.tree, ready.place.focus);
    if (total) *total = out.size();
    Larger larger{ready.scan.tree.get()};
    // The front is already right when it is in order and nothing behind it belongs before its last
    // entry. Sizes 9, 7, 5, 6 with limit 2 need no sort, though the tail is unordered; with limit
    // 3 the 6 beats the 5, and the partial sort gives 9, 7, 6.
    if (out.size() > limit) {
        // Usually already in order (the scanner sorts); check before paying for a partial sort.
        if (!std::is_sorted(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(limit), larger) ||
            !std::none_of(out.begin() + static_cast<std::ptrdiff_t>(limit), out.end(),
                          [&](NodeId c) { return larger(c, out[limit - 1]); }))
            std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(limit), out.end(), larger);
        out.resize(limit);
    } else if (!std::is_sorted(out.begin(), out.end(), larger)) {
        std::sort(out.begin(), out.end(), larger);
    }
    return out;
}

Hit row_hit(const Ready& ready, NodeId e) {
    const Node& n = ready.scan.tree->node(e);
    // The focus is entered as the parent without a check, so e must be its direct child.
    return Hit{HIT_NODE, e, n.disk_bytes, ready.place.focus, 1, n.node_kind(), 1};
}

chart::Hsla swatch_color(const Ready& ready, const TileCache& tiles, NodeId e, bool dark) {
    std::optional<float> hue;
    // Only the layout of the current view is searched, so the swatch takes its hue from what the
    // chart shows.
    if (chart_of(ready).view_mode == ViewMode::Treemap) {
        for (const layout::Tile& t : tiles.tiles) {
            if (t.target == HIT_NODE && t.node == e) {
                hue = chart::tile_hue(t);
                break;
            }
        }
    } else {
        for (const layout::Arc& a : chart_of(ready).arcs) {
            if (a.target == HIT_NODE && a.node == e) {
                hue = chart::arc_hue(a);
                break;
            }
        }
    }
    std::optional<Mark> mark;
    if (ready.marks) mark = chart::mark_of(*ready.scan.tree, *ready.marks, e);
    Hit h = row_hit(ready, e);
    // An entry without a segment of its own is coloured as a rest item, and its hue falls back to
    // 0.
    if (!hue) h.target = HIT_REST;
    return chart::segment_color(*ready.scan.tree, h, chart_of(ready).color_mode, dark, false, hue.value_or(0.0f), mark);
}

ListModel list_model(const Ready& ready, const TileCache& tiles, bool dark) {
    ListModel m;
    std::vector<NodeId> top = top_entries(ready, LIST_MAX_ROWS, &m.total);
    uint64_t focus_bytes = ready.scan.tree->node(ready.place.focus).disk_bytes;
    // An empty focus divides by 1 instead of 0, so its rows get share 0 rather than not-a-number.
    // Normally 250 bytes of 1000 give 0.25.
    const double whole = focus_bytes == 0 ? 1.0 : static_cast<double>(focus_bytes);
    m.rows.reserve(top.size());
    for (NodeId e : top) {
        const Node& n = ready.scan.tree->node(e);
        ListRow r;
        r.node = e;
        r.name = ready.label(e);
        if (n.is_dir()) r.name += '/';
        r.bytes = n.disk_bytes;
        r.size = i18n::bytes(n.disk_bytes);
        r.share = static_cast<float>(static_cast<double>(n.disk_bytes) / whole);
        r.swatch = swatch_color(ready, tiles, e, dark);
        r.hovered = chart_of(ready).hover.is_node(e);
        m.rows.push_back(std::move(r));
    }
    m.subtitle = ready.short_label(ready.place.focus) + " \xC2\xB7 " + i18n::bytes(focus_bytes);
    if (m.more() > 0) m.more_text = translate("list.more", {{"count", i18n::count(m.more())}});
    return m;
}

// Returns false while the pointer stays on the same row, which spares a repaint for each move.
bool hover_row(Ready& ready, NodeId e) {
    if (chart_of(ready).hover.is_node(e)) return false;
    chart_of(ready).hover = row_hit(ready, e);
    chart_of(ready).pointer.reset();
    return true;
}

// Sets the hover even if e already has it. menu_target reads that hover, so this has to run before
// the menu is built.
bool press_row(Ready& ready, NodeId e) {
    chart_of(ready).hover = row_hit(ready, e);
    chart_of(ready).pointer.reset();
    return true;
}

bool open_row(Ready& ready, NodeId e) {
    zoom_in(ready, e);
    return true;
}

bool leave_list(Ready& ready) {
    // Read before the hover is cleared, so leaving with nothing hovered asks for no repaint.
    bool had = !chart_of(ready).hover.empty();
    chart_of(ready).hover = Hit::none();
    return had;
}

}  // namespace qorv
