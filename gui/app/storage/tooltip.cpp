/*
 * Builds the chart's tooltip from the hover and pointer that the pointer handlers store. The size
 * line is made for each hovered item; the title and the detail line then depend on whether it is a
 * rest item, the focus or an entry below the focus, with an early return for the first two.
 */
#include "gui/app/storage/tooltip.h"

#include <algorithm>

#include "gui/app/i18n.h"
#include "gui/app/texts.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

constexpr std::string_view SEP = " \xC2\xB7 ";

const char* kind_key(Kind k) {
    switch (k) {
        case Kind::Dir: return "kind.dir";
        case Kind::File: return "kind.file";
        case Kind::Symlink: return "kind.symlink";
        case Kind::Other: break;
    }
    return "kind.other";
}

}  // namespace

std::string kind_text(const Ready& ready, const Hit& hit) {
    // A rest item must leave here, since its node field is meaningless and must not be used to
    // look up a name.
    if (!hit.is_node()) return translate(kind_key(hit.kind));
    if (hit.kind == Kind::Dir) return translate("kind.dir");
    // Whatever is not a folder gets the category of its name, a symlink included.
    return category_name(category_of(ready.scan.tree->name(hit.node)));
}

std::optional<Tooltip> tooltip(const Ready& ready, const ChartBounds& bounds, TooltipSize box) {
    if (chart_of(ready).menu_open || chart_of(ready).hover.empty() || !chart_of(ready).pointer) return std::nullopt;
    const Hit& h = chart_of(ready).hover;
    const Tree& t = *ready.scan.tree;
    Tooltip tip;
    tip.place = tooltip_place(*chart_of(ready).pointer, bounds.w, bounds.h, box);
    tip.size_line = i18n::bytes(h.bytes);
    tip.size_line += SEP;
    tip.size_line += kind_text(ready, h);
    if (!h.is_node()) {
        tip.title = h.count == 1 ? translate("tooltip.small_one")
                                 : translate("tooltip.small", {{"count", i18n::count(h.count)}});
        return tip;
    }
    tip.title = ready.label(h.node);
    // Ring 0 is the focus itself, which gets no share of a parent. The hint appears only where a
    // click would zoom out: in the sunburst, below the chart root.
    if (h.ring == 0) {
        if (chart_of(ready).view_mode == ViewMode::Sunburst && h.node != ready.place.root) tip.detail = translate("tooltip.zoom_out");
        return tip;
    }
    const Node& n = t.node(h.node);
    // At least 1, so a parent of 0 bytes does not divide by zero. An entry of 50 bytes in a parent
    // of 200 gives 0.25.
    const double parent_bytes = static_cast<double>(std::max<uint64_t>(t.node(h.parent).disk_bytes, 1));
    const std::string percent = i18n::percent(static_cast<double>(n.disk_bytes) / parent_bytes);
    const std::string parent = ready.label(h.parent);
    tip.detail = translate("tooltip.share", {{"percent", percent}, {"parent", parent}});
    if (n.is_dir()) {
        tip.detail += SEP;
        tip.detail += entries_text(n.descendants);
    }
    if (n.has(UNREADABLE)) {
        tip.detail += SEP;
        tip.detail += error_text(t.errors, h.node);
    }
    return tip;
}

}  // namespace qorv
