/*
 * Builds the texts, flags and numbers of the storage screen from the ready state without changing
 * it. storage_screen fills the parts in turn: bar_of and legend_of make the bar and the legend,
 * tooltip decides whether a tip exists, and chart_text describes the chart in words. They read the
 * same hover, colouring and focus, so one call gives a consistent picture. first_shown_crumb
 * stands apart: it works on measured widths alone and chooses where the breadcrumb starts.
 */
#include "gui/app/storage/screen.h"

#include <algorithm>
#include <chrono>

#include "gui/app/i18n.h"
#include "gui/app/labels.h"
#include "gui/app/marks.h"
#include "gui/app/storage/list.h"
#include "gui/app/rescan.h"
#include "gui/app/storage/tooltip.h"
#include "gui/app/texts.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

constexpr std::string_view SEP = " \xC2\xB7 ";
// The legend lists its entries in this order, whatever their sizes. A category left out here would
// get no entry, though its bytes would still count in the sum that the percentages are taken of.
constexpr Category LEGEND_CATEGORIES[] = {Category::Video,   Category::Audio,    Category::Image, Category::Archive,
                                          Category::Program, Category::Document, Category::Other};
constexpr struct {
    ColorMode mode;
    const char* key;
} COLOR_MODES[] = {{ColorMode::Structure, "color.structure"}, {ColorMode::FileType, "color.type"}, {ColorMode::Findings, "color.dupes"}};

StorageBar bar_of(const Ready& r) {
    StorageBar bar;
    // The same test opens zoom_out, so the button is off where a step back would be refused at the
    // chart root.
    bar.back_enabled = r.place.focus != r.place.root;
    for (const Crumb& c : crumbs(r)) {
        if (c.ellipsis)
            bar.crumbs.push_back({"\xE2\x80\xA6", std::nullopt});
        else
            bar.crumbs.push_back({r.crumb_label(c.node), c.node});
    }
    bar.view_mode = chart_of(r).view_mode;
    bar.color_mode = chart_of(r).color_mode;
    for (const auto& m : COLOR_MODES) {
        bar.color_modes.push_back({m.mode, translate(m.key)});
        if (m.mode == chart_of(r).color_mode) bar.color_label = translate(m.key);
    }
    return bar;
}

StorageLegend legend_of(const Ready& r, bool dark) {
    StorageLegend legend;
    switch (chart_of(r).color_mode) {
        case ColorMode::Structure: break;
        case ColorMode::FileType: {
            legend.kind = LegendKind::FileTypes;
            // Totals that have not been computed read as zeros; each category is then skipped and
            // the legend has its kind but no items.
            const CategoryTotals totals = chart_of(r).totals.value_or(CategoryTotals{});
            uint64_t sum = 0;
            for (uint64_t v : totals) sum += v;
            // Shares are fractions of the sum over all totals, at least 1 so that the divisor is
            // never zero. With totals of 300 and 100, the first entry gets 300 / 400 = 0.75.
            const double whole = static_cast<double>(std::max<uint64_t>(sum, 1));
            for (Category c : LEGEND_CATEGORIES) {
                const uint64_t total = totals[static_cast<size_t>(c)];
                if (total == 0) continue;
                std::string detail = i18n::bytes(total);
                detail += SEP;
                detail += i18n::percent(static_cast<double>(total) / whole);
                legend.items.push_back({chart::category_swatch(c, dark), category_name(c), std::move(detail)});
            }
            break;
        }
        case ColorMode::Findings:
            legend.kind = LegendKind::Findings;
            if (r.modes.holds_findings()) {
                for (const MarkEntry& m : MARKS) legend.items.push_back({chart::mark_swatch(m.mark, dark), translate(m.legend_key), {}});
            } else {
                legend.empty = translate("legend.none_yet");
            }
            break;
    }
    return legend;
}

}  // namespace

std::string status_summary(const Ready& ready) { return scan_summary(*ready.scan.tree, ready.scan.elapsed); }

StorageChart chart_text(const Ready& ready) {
    StorageChart c;
    c.name = translate(chart_of(ready).view_mode == ViewMode::Sunburst ? "view.sunburst" : "view.treemap");
    // Also while the menu is open: the hovered item is what the menu acts on.
    const Hit& h = chart_of(ready).hover;
    if (!h.empty()) {
        // A rest item has no node to name, so its text gives the number of entries it stands for.
        c.description = h.is_node() ? ready.label(h.node) : translate("tooltip.small", {{"count", i18n::count(h.count)}});
        c.description += ", " + i18n::bytes(h.bytes) + std::string(SEP) + kind_text(ready, h);
    } else {
        const NodeId f = ready.place.focus;
        c.description = ready.label(f) + ", " + i18n::bytes(ready.scan.tree->node(f).disk_bytes);
    }
    return c;
}

StorageScreen storage_screen(const Ready& ready, const ChartBounds& bounds, TooltipSize box, size_t list_total, bool dark) {
    const Ready& r = ready;
    const Tree& t = *r.scan.tree;
    StorageScreen s;
    s.bar = bar_of(r);

    // The arcs must not be empty here, because the block below reads arcs.front() for the size. A
    // treemap has no centre label even though the arcs exist.
    s.centre.visible = chart_of(r).view_mode == ViewMode::Sunburst && !chart_of(r).arcs.empty();
    // Asked in both views, since a focus with nothing to chart needs its message in either. The
    // failed flag picks which of the two fields gets the text, and the other stays empty.
    NothingShown nothing = nothing_shown(r, r.place.focus);
    (nothing.failed ? s.centre.unreadable : s.centre.empty) = std::move(nothing.text);
    if (s.centre.visible) {
        s.centre.title = r.short_label(r.place.focus);
        s.centre.size = i18n::bytes(chart_of(r).arcs.front().bytes);
        s.centre.radius = chart::radii(bounds, chart::max_ring(chart_of(r).arcs)).hole;
    }
    // Without a tooltip, s.tip keeps its defaults and stays invisible.
    if (auto made = tooltip(r, bounds, box))
        s.tip = StorageTip{true, made->place.left, made->place.top, made->title, made->size_line, made->detail};

    s.chart = chart_text(r);
    s.legend = legend_of(r, dark);

    s.list.header = r.short_label(r.place.focus) + std::string(SEP) + i18n::bytes(t.node(r.place.focus).disk_bytes);
    // Both counts are unsigned, so the comparison must come before the subtraction, which would
    // otherwise wrap round.
    if (list_total > LIST_MAX_ROWS) s.list.more = translate("list.more", {{"count", i18n::count(list_total - LIST_MAX_ROWS)}});

    s.status.summary = status_summary(r);
    s.status.right = r.scan.subscan ? rescan_running_text(r) : translate("status.hint");
    return s;
}

size_t first_shown_crumb(const std::vector<double>& natural, const std::vector<bool>& ellipsis, double spacing, double width,
                         double lead) {
    const size_t n = natural.size();
    if (n == 0 || ellipsis.size() != n) return 0;
    double total = 0;
    for (size_t i = 0; i < n; ++i) total += natural[i] + (i > 0 ? spacing : 0);
    if (total <= width) return 0;
    // With widths 50, 60, 70, 80, spacing 10, width 200 and lead 20, the total of 290 does not fit
    // and room is 170. From the right, 90 and then 170 fit, but 240 does not, so i stops at 1 and
    // first becomes 2.
    const double room = width - lead - spacing;
    double used = 0;
    // Crumb 0 is not tried in the loop: once something must be hidden, it goes first. A single
    // crumb that is too wide skips the loop, and the clamp after it turns 1 back into 0.
    size_t first = 1;
    for (size_t i = n - 1; i > 0; --i) {
        used += natural[i] + spacing;
        if (used > room) {
            // When even the last crumb is too wide, i + 1 equals n, and the clamp keeps that crumb
            // shown.
            first = std::min(i + 1, n - 1);
            break;
        }
    }
    // The lead stands for the hidden crumbs; a "…" crumb right after it says nothing more.
    first = std::min(first, n - 1);
    return ellipsis[first] && first + 1 < n ? first + 1 : first;
}

}  // namespace qorv
