/*
 * Keeps the storage chart in step with the tree and the place shown. follow lays out the arcs for
 * the focus and gives them a new generation, which tells paint caches that their contents are old.
 * Category totals depend on both focus and colouring, so follow and show each refresh them.
 */
#include "gui/app/storage/mode_state.h"

#include <atomic>

#include "gui/app/upkeep.h"

namespace qorv {
namespace {

// Layout generations are unique across all ready states of the process, so a paint cache keyed by
// generation never serves paths of an older layout.
std::atomic<uint64_t> NEXT{1};

}  // namespace

void StorageModeState::follow(const Tree& tree, const Place& place) {
    SunburstParams p = sunburst_params_from_env();
    chart.arcs = layout::sunburst(tree, place.focus, p.depth, p.min_angle);
    refresh_totals(chart, tree, place);
    // Relaxed order is enough: the number only has to be unique and orders no other data.
    chart.generation = NEXT.fetch_add(1, std::memory_order_relaxed);
    // The old hover described an item of the previous layout.
    chart.hover = Hit::none();
}

// Remembered totals belong to the tree as it was, so they must not outlive a change to it.
void StorageModeState::tree_changing() { chart.totals_memo.clear(); }

// If the node has no arc of its own, the hover stays as it was.
void StorageModeState::show(const Tree& tree, const Place& place, NodeId node) {
    chart.color_mode = ColorMode::Findings;
    refresh_totals(chart, tree, place);
    for (const layout::Arc& a : chart.arcs) {
        if (a.target == HIT_NODE && a.node == node) {
            chart.hover = Hit::from(a);
            break;
        }
    }
}

void StorageModeState::mode_changed() { chart.hover = Hit::none(); }

ChartState& chart_of(Ready& ready) { return ready.modes.get<StorageModeState>().chart; }
const ChartState& chart_of(const Ready& ready) { return ready.modes.get<StorageModeState>().chart; }

// Totals exist only in the file type colouring. Other modes drop them but keep the memo for a
// later switch back.
void refresh_totals(ChartState& chart, const Tree& tree, const Place& place) {
    if (chart.color_mode == ColorMode::FileType)
        chart.totals = tree.category_totals(place.focus, chart.totals_memo);
    else
        chart.totals.reset();
}

}  // namespace qorv
