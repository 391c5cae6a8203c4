// What the storage screen shows of a ready state, made anew at every repaint: the chart bar, the
// centre label, the hover tooltip, the legend, the list's head and the status line. Plain values in
// the current language; the Qt side only converts them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/state.h"
#include "gui/app/storage/chart.h"
#include "gui/app/storage/mode_state.h"
#include "gui/app/storage/pointer.h"

namespace qorv {

struct StorageCrumb {
    std::string text;            // "…" for the ellipsis
    std::optional<NodeId> node;  // none for the ellipsis, which cannot be clicked
    bool operator==(const StorageCrumb&) const = default;
};

struct ColorChoice {
    ColorMode mode = ColorMode::Structure;
    std::string text;
    bool operator==(const ColorChoice&) const = default;
};

struct StorageBar {
    bool back_enabled = false;
    std::vector<StorageCrumb> crumbs;  // from the chart root to the focus
    ViewMode view_mode = ViewMode::Sunburst;
    ColorMode color_mode = ColorMode::Structure;
    std::vector<ColorChoice> color_modes;  // in menu order
    std::string color_label;               // the current one's text
    bool operator==(const StorageBar&) const = default;
};

struct StorageCentre {
    bool visible = false;  // sunburst with something to show
    std::string title, size;
    float radius = 0;  // of the centre disk
    // A focus that could not be read (a scan root without permission), or one that is no folder (a file
    // or a FIFO given as the scan root), has nothing to chart: this says so, and why, in the chart's
    // middle. Empty otherwise.
    std::string unreadable;
    // A focus that is an empty folder: says so. Empty otherwise.
    std::string empty;
    bool operator==(const StorageCentre&) const = default;
};

struct StorageTip {
    bool visible = false;
    float x = 0, y = 0;  // top left, relative to the chart area
    std::string title, size, detail;
    bool operator==(const StorageTip&) const = default;
};

// The chart as a screen reader reads it: the view's name, and the hovered item, else the focus,
// with its size.
struct StorageChart {
    std::string name, description;
    bool operator==(const StorageChart&) const = default;
};

enum class LegendKind : uint8_t { None = 0, FileTypes = 1, Findings = 2 };

struct LegendItem {
    chart::Hsla color;
    std::string text;
    std::string detail;  // empty: none
    bool operator==(const LegendItem&) const = default;
};

struct StorageLegend {
    LegendKind kind = LegendKind::None;
    std::vector<LegendItem> items;
    std::string empty;  // the findings legend's placeholder while there are no findings, else empty
    bool operator==(const StorageLegend&) const = default;
};

struct StorageListHead {
    std::string header;  // short label of the focus, " · ", its size
    std::string more;    // "list.more" when rows were left out, else empty
    bool operator==(const StorageListHead&) const = default;
};

struct StorageStatus {
    std::string summary, right;
    bool operator==(const StorageStatus&) const = default;
};

struct StorageScreen {
    StorageBar bar;
    StorageCentre centre;
    StorageTip tip;
    StorageChart chart;
    StorageLegend legend;
    StorageListHead list;
    StorageStatus status;
    bool operator==(const StorageScreen&) const = default;
};

StorageChart chart_text(const Ready& ready);

// The status line's left part: bytes used, entries, scan time and the unreadable count.
std::string status_summary(const Ready& ready);

// list_total: live children of the focus, as the list counted them (counting again would cost a pass
// over the children at every repaint). box: the tooltip's measured size. Cost: O(crumbs + legend)
// plus the tooltip's.
StorageScreen storage_screen(const Ready& ready, const ChartBounds& bounds, TooltipSize box, size_t list_total, bool dark);

// The breadcrumb's elision from the left: the index of the first crumb shown, those before it given
// way to a lead "…" of width lead. natural: each crumb's unelided width, separator included;
// ellipsis: whether it is the "…" crumb. Everything shows when it fits in width; else as many of the
// last crumbs as fit after the lead, at least the last one. A "…" crumb right after the lead is
// hidden too unless it is the last. Widths not known yet (sizes differ) show everything.
size_t first_shown_crumb(const std::vector<double>& natural, const std::vector<bool>& ellipsis, double spacing, double width,
                         double lead);

}  // namespace qorv
