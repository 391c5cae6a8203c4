// The chart's state between frames: the bounds of the last layout (read by the hit test and the
// tooltip), the treemap tiles (also read by the list), the sunburst outlines, and what each render
// path derives from the outlines. Every cache is replaced, never cleared, and only on the UI thread.
#pragma once

#include <QPainterPath>
#include <cstdint>
#include <optional>
#include <vector>

#include "gui/app/storage/chart_mesh.h"
#include "gui/app/state.h"
#include "gui/app/storage/chart.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {

struct ChartCaches {
    ChartBounds bounds;
    TileCache tiles;
    chart::PathCache paths;
    // Counts the rebuilds of `paths`, so the derived caches know when they are stale.
    uint64_t paths_version = 0;

    // Scene-graph triangles of the outlines, relative to the bounds' origin.
    uint64_t mesh_version = 0;
    chart::Mesh mesh;
    // Painter paths of the outlines, relative to the bounds' origin (software rendering).
    uint64_t painter_version = 0;
    std::vector<std::optional<QPainterPath>> painter_paths;
};

}  // namespace qorv
