/*
 * Turns laid-out arcs and tiles into what a painter draws, and points back into the arc or tile
 * under them. For the sunburst, radii() fits the rings into the bounds, segment_outline() shapes
 * each arc and path_commands() spells out its path; treemap_paint() does the same work for tiles
 * in one pass. Both charts take their colours from segment_color() and their hover test from
 * highlights(). Outlines and tiles are cached under a key of size and generation, so a changed
 * layout needs a new generation before the next refresh.
 */
#include "gui/app/storage/chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text.h"
#include "gui/app/marks.h"
#include "gui/app/storage/chart_mesh.h"
#include "gui/app/storage/mode_state.h"

namespace qorv::chart {
namespace {

constexpr float FULL_TURN = 6.2831855f;
// Spans at least this wide are full circles and are not inset.
constexpr float FULL_SPAN = 6.283085f;
constexpr float QUARTER_TURN = 1.5707964f;
constexpr float SEGMENT_GAP_PX = 0.6f;
constexpr float GOLDEN_STEP = 0.618034f;

// Keeps the sign of x: 1.25 gives 0.25, but -1.25 gives -0.25.
float fract(float x) { return x - std::trunc(x); }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Fades by ring until the limit, which both themes reach between d1 = 5 and 6; deeper rings look
// alike.
Hsla grey(float d1, bool dark) {
    return Hsla{0.6f, 0.05f, dark ? std::min(0.2f + 0.03f * d1, 0.36f) : std::max(0.88f - 0.03f * d1, 0.72f), 1};
}

// Angle 0 points up and angles grow clockwise, as y runs downwards; hit_test() inverts the same
// convention.
float px(float cx, float r, float a) { return cx + r * std::sin(a); }
float py(float cy, float r, float a) { return cy - r * std::cos(a); }

}  // namespace

HueSat category_hue(Category c) {
    switch (c) {
        case Category::Video: return {0.98f, 0.65f};
        case Category::Audio: return {0.08f, 0.75f};
        case Category::Image: return {0.14f, 0.70f};
        case Category::Archive: return {0.53f, 0.60f};
        case Category::Program: return {0.75f, 0.50f};
        case Category::Document: return {0.34f, 0.50f};
        case Category::Other: break;
    }
    return {0.60f, 0.10f};
}

HueSat mark_hue(Mark m) {
    const MarkEntry& e = mark_entry(m);
    return {e.hue, e.sat};
}

// The mark counts only when the mode is neither Structure nor FileType; without one the segment is
// grey. Ring 0 has a neutral colour in every mode, so the d1 of -1 it gets is never used.
Hsla segment_color(const Tree& tree, const Hit& hit, ColorMode mode, bool dark, bool highlight, float hue,
                   std::optional<Mark> mark) {
    const float d1 = static_cast<float>(hit.ring) - 1.0f;
    const bool rest = hit.target != HIT_NODE;
    Hsla c;
    if (hit.ring == 0) {
        c = Hsla{0, 0, dark ? 0.22f : 0.9f, 1};
    } else if (mode == ColorMode::Structure) {
        float sat = rest ? 0.12f : hit.kind == Kind::Dir ? 0.58f : 0.38f;
        // Dark charts darken outwards and light ones pale, with a limit that keeps deep rings
        // visible: dark ring 1 has 0.52, ring 3 0.42, and from ring 6 on it stays 0.28.
        float l = dark ? std::max(0.52f - 0.05f * d1, 0.28f) : std::min(0.52f + 0.06f * d1, 0.84f);
        c = Hsla{hue, sat, l, 1};
    } else if (mode == ColorMode::FileType) {
        if (rest || hit.kind == Kind::Dir) {
            c = grey(d1, dark);
        } else {
            HueSat hs = category_hue(category_of(tree.name(hit.node)));
            c = Hsla{hs.hue, hs.sat, dark ? 0.5f : 0.56f, 1};
        }
    } else if (mark) {
        HueSat hs = mark_hue(*mark);
        float l = dark ? std::max(0.55f - 0.04f * d1, 0.32f) : std::min(0.52f + 0.05f * d1, 0.8f);
        c = Hsla{hs.hue, hs.sat, l, 1};
    } else {
        c = grey(d1, dark);
    }
    if (highlight) {
        // Moves away from the background: a dark 0.52 becomes 0.66, a light 0.52 becomes 0.40.
        c.l = dark ? std::min(c.l + 0.14f, 0.9f) : std::max(c.l - 0.12f, 0.1f);
        c.s = std::min(c.s + 0.1f, 1.0f);
    }
    return Hsla{clamp01(c.h), clamp01(c.s), clamp01(c.l), 1};
}

// Uses the lightness that segment_color() gives files in FileType mode, so the two must change
// together.
Hsla category_swatch(Category c, bool dark) {
    HueSat hs = category_hue(c);
    return Hsla{hs.hue, hs.sat, dark ? 0.50f : 0.56f, 1};
}

// Matches the lightness of a marked segment in ring 1, before the fading by ring sets in.
Hsla mark_swatch(Mark m, bool dark) {
    HueSat hs = mark_hue(m);
    return Hsla{hs.hue, hs.sat, dark ? 0.55f : 0.52f, 1};
}

// The nearest marked node on the way up wins, even when an ancestor further up has a higher mark,
// so everything inside a marked folder shows that folder's mark unless it has a nearer one.
std::optional<Mark> mark_of(const Tree& tree, const MarkMap& marks, NodeId start) {
    if (marks.empty()) return std::nullopt;
    for (NodeId n = start; n != NO_NODE; n = tree.node(n).parent) {
        auto it = marks.find(n);
        if (it != marks.end()) return it->second;
    }
    return std::nullopt;
}

float arc_hue(const layout::Arc& a) { return fract((a.start + a.end) * 0.5f / FULL_TURN); }

// Stepping by the golden ratio keeps successive indices far apart in hue: 0, 1 and 2 give about
// 0.05, 0.67 and 0.29.
float tile_hue(const layout::Tile& t) {
    return fract(static_cast<float>(t.color_index) * GOLDEN_STEP + 0.05f);
}

// A remainder has no node of its own to compare, so it is recognised by its parent.
bool highlights(const Hit& hover, uint32_t target, NodeId node, NodeId parent) {
    if (hover.target == HIT_NODE) return target == HIT_NODE && node == hover.node;
    if (hover.target == HIT_REST) return target == HIT_REST && parent == hover.parent;
    return false;
}

// At least 1, even without arcs, so that the rings always have a width to divide.
uint32_t max_ring(const std::vector<layout::Arc>& arcs) {
    uint32_t m = 1;
    for (const layout::Arc& a : arcs) m = std::max<uint32_t>(m, a.ring);
    return m;
}

// Length of the chord at half_height above the centre, where a centred text block is tightest:
// with r = 50 and a half height of 30 it is 80. Text taller than the disc gets 0.
float centre_text_width(float hole, float half_height) {
    const float r = ring_band(Radii{0, 0, 0, hole, 0}, 0).outer - CENTRE_MARGIN;
    const float h = std::max(half_height, 0.0f);
    if (!(r > h)) return 0;
    return 2.0f * std::sqrt(r * r - h * h);
}

// Bounds of 400 by 300 with four rings give outer 138, hole 27.6 and a ring width of 27.6. The
// minimum of 10 keeps the radii positive in tiny bounds, though the chart may then reach past
// them.
Radii radii(const ChartBounds& b, uint32_t max_ring) {
    Radii r;
    r.outer = std::max(std::min(b.w, b.h) * 0.5f - 12.0f, 10.0f);
    r.hole = 0.2f * r.outer;
    r.cx = b.x + b.w * 0.5f;
    r.cy = b.y + b.h * 0.5f;
    r.ring_width = (r.outer - r.hole) / static_cast<float>(std::max<uint32_t>(max_ring, 1));
    return r;
}

// Half a pixel off each side leaves one pixel between neighbouring rings.
Band ring_band(const Radii& r, uint8_t ring) {
    if (ring == 0) return Band{0, r.hole - 1.0f};
    float base = static_cast<float>(ring - 1) * r.ring_width + r.hole;
    return Band{base + 0.5f, base + r.ring_width - 0.5f};
}

std::optional<Outline> segment_outline(const layout::Arc& arc, const Radii& r) {
    Band band = ring_band(r, arc.ring);
    float span = arc.end - arc.start;
    // The gap is taken at both ends, measured at the outer edge. Capping it at a fifth of the span
    // leaves a thin arc at least 60 percent of its width: a span of 0.01 at radius 100 loses 0.002
    // per end, not 0.006.
    float inset = span < FULL_SPAN ? std::min(0.2f * span, SEGMENT_GAP_PX / band.outer) : 0.0f;
    float a = arc.start + inset;
    float b = arc.end - inset;
    // Comparisons written so that not-a-number radii or angles give no outline either.
    if (!(a < b) || !(band.inner < band.outer)) return std::nullopt;
    // No piece exceeds about a quarter turn, because an arc given by end points and radius is
    // ambiguous once it nears a full circle. A span of 2.0 gives two pieces.
    auto pieces = static_cast<uint32_t>(std::max(std::ceil((b - a) / QUARTER_TURN), 1.0f));
    return Outline{r.cx, r.cy, band.inner, band.outer, a, b, pieces};
}

// Runs along the outer edge clockwise, crosses to the inner edge and returns anticlockwise, hence
// the opposite last flags. Needs at least one piece, which segment_outline() ensures.
std::vector<PathCmd> path_commands(const Outline& o) {
    using Op = PathCmd::Op;
    std::vector<PathCmd> out;
    const float step = (o.end - o.start) / static_cast<float>(o.pieces);
    auto at = [&](uint32_t k) { return o.start + static_cast<float>(k) * step; };
    out.push_back({Op::MoveTo, px(o.cx, o.outer, o.start), py(o.cy, o.outer, o.start), 0, false});
    for (uint32_t k = 1; k <= o.pieces; ++k)
        out.push_back({Op::ArcTo, px(o.cx, o.outer, at(k)), py(o.cy, o.outer, at(k)), o.outer, true});
    if (o.inner > 0) {
        out.push_back({Op::LineTo, px(o.cx, o.inner, o.end), py(o.cy, o.inner, o.end), 0, false});
        // Starts at pieces - 1, since the line above already reached the end angle, and stops
        // after 0 without the unsigned counter wrapping into the body.
        for (uint32_t j = o.pieces; j-- > 0;)
            out.push_back({Op::ArcTo, px(o.cx, o.inner, at(j)), py(o.cy, o.inner, at(j)), o.inner, false});
    } else {
        out.push_back({Op::LineTo, o.cx, o.cy, 0, false});
    }
    out.push_back({Op::Close, 0, 0, 0, false});
    return out;
}

// Returns whether it rebuilt. The arcs themselves are not compared, only bounds and generation.
// Paths stay parallel to the arcs: one without an outline keeps an empty entry, so the indices
// still match.
bool refresh_path_cache(PathCache& cache, const std::vector<layout::Arc>& arcs, const ChartBounds& b,
                        uint64_t generation) {
    PathKey key{b, generation};
    if (cache.key && *cache.key == key) return false;
    Radii r = radii(b, max_ring(arcs));
    cache.paths.clear();
    cache.paths.reserve(arcs.size());
    for (const layout::Arc& a : arcs) cache.paths.push_back(segment_outline(a, r));
    cache.key = key;
    return true;
}

// Converting a float outside the integer's range is undefined, so the ends are clamped first. The
// upper literal rounds to 2147483648 as a float, which is why the test is >=.
int32_t round_px(float v) {
    if (std::isnan(v)) return 0;
    float r = std::round(v);
    if (r >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// Sizes are compared in whole pixels, so 800.2 and 800.4 share one layout. The focus is not in the
// key: moving it takes effect only with a new generation or size.
bool refresh_tile_cache(TileCache& cache, const Tree& tree, NodeId focus, uint64_t generation, float w, float h) {
    TileKey key{generation, round_px(w), round_px(h)};
    if (cache.key && *cache.key == key) return false;
    cache.tiles = layout::treemap(tree, focus, w, h, TREEMAP_PARAMS);
    cache.key = key;
    return true;
}

// One colour per arc, in the order of the arcs. A remainder takes its mark from its parent, having
// no node to look up.
std::vector<Hsla> sunburst_colors(const Tree& tree, const std::vector<layout::Arc>& arcs, const Hit& hover,
                                  const Marks& marks, ColorMode mode, bool dark) {
    std::vector<Hsla> out;
    out.reserve(arcs.size());
    const bool marked = mode == ColorMode::Findings && marks && !marks->empty();
    for (const layout::Arc& a : arcs) {
        std::optional<Mark> mark;
        if (marked) mark = mark_of(tree, *marks, a.target == HIT_NODE ? a.node : a.parent);
        bool hl = highlights(hover, a.target, a.node, a.parent);
        out.push_back(segment_color(tree, Hit::from(a), mode, dark, hl, arc_hue(a), mark));
    }
    return out;
}

std::string tile_text(const Tree& tree, const layout::Tile& t) {
    if (t.target == HIT_NODE) return shown_name(tree.name(t.node));
    return "\xE2\x80\xA6 " + std::to_string(t.count);
}

// Expects tiles in the order that puts a parent directly before its descendants, with the base
// tile first. Tile rectangles are relative to the chart, so b's origin is added to each.
TreemapPaint treemap_paint(const Tree& tree, const std::vector<layout::Tile>& tiles, const ChartBounds& b,
                           const Hit& hover, const Marks& marks, ColorMode mode, bool dark) {
    constexpr float LEAF_INSET = 0.5f;
    constexpr float LABEL_CLIP_INSET = 2;
    constexpr float LABEL_LEFT = 4;
    constexpr float HEADER_LABEL_TOP = 1;
    constexpr float LEAF_LABEL_TOP = 3;
    constexpr float LEAF_LABEL_MIN_W = 48;
    constexpr float LEAF_LABEL_MIN_H = 18;

    TreemapPaint out;
    const layout::Tile* hovered = nullptr;
    for (const layout::Tile& t : tiles) {
        if (highlights(hover, t.target, t.node, t.parent)) {
            hovered = &t;
            break;
        }
    }
    const bool marked = mode == ColorMode::Findings && marks && !marks->empty();
    // Tile 0 is the base and is not painted, so out.tiles[i - 1] belongs to tiles[i].
    for (size_t i = 1; i < tiles.size(); ++i) {
        const layout::Tile& t = tiles[i];
        // In this order a tile has children exactly when the next one is deeper. A tile with
        // children but no header gets neither inset nor label, as its children cover it.
        const bool leaf = !t.has_header && (i + 1 == tiles.size() || tiles[i + 1].depth <= t.depth);
        const float inset = leaf ? LEAF_INSET : 0.0f;
        std::optional<Mark> mark;
        if (marked) mark = mark_of(tree, *marks, t.target == HIT_NODE ? t.node : t.parent);
        const bool hl = highlights(hover, t.target, t.node, t.parent);
        TilePaint p;
        p.color = segment_color(tree, Hit::from(t), mode, dark, hl, tile_hue(t), mark);
        p.rect = layout::Rect{b.x + t.rect.x + inset, b.y + t.rect.y + inset, std::max(t.rect.w - 2 * inset, 0.0f),
                              std::max(t.rect.h - 2 * inset, 0.0f)};
        std::optional<float> top;
        if (t.has_header)
            top = HEADER_LABEL_TOP;
        else if (leaf && t.rect.w > LEAF_LABEL_MIN_W && t.rect.h > LEAF_LABEL_MIN_H)
            top = LEAF_LABEL_TOP;
        if (top) {
            TileLabel l;
            l.text = tile_text(tree, t);
            l.x = b.x + t.rect.x + LABEL_LEFT;
            l.y = b.y + t.rect.y + *top;
            l.clip = layout::Rect{b.x + t.rect.x + LABEL_CLIP_INSET, b.y + t.rect.y + LABEL_CLIP_INSET,
                                  std::max(t.rect.w - 2 * LABEL_CLIP_INSET, 0.0f),
                                  std::max(t.rect.h - 2 * LABEL_CLIP_INSET, 0.0f)};
            // By luminance, not lightness: a yellow or green tile of lightness 0.5 is light.
            l.color = label_color(p.color);
            p.label = std::move(l);
        }
        out.tiles.push_back(std::move(p));
    }
    // The outline follows the full tile, not the inset one, and is left out when the base tile is
    // hovered.
    if (hovered && hovered->depth != 0)
        out.outline = layout::Rect{b.x + hovered->rect.x, b.y + hovered->rect.y, std::max(hovered->rect.w, 0.0f),
                                   std::max(hovered->rect.h, 0.0f)};
    return out;
}

// Takes x and y in the same coordinates as b. Only the treemap reads the tile cache, which must
// have been laid out for these bounds; the sunburst works from the arcs.
std::optional<Hit> hit_test(const ChartBounds& b, const TileCache& tiles, const Ready& ready, float x, float y) {
    if (chart_of(ready).view_mode == ViewMode::Treemap) {
        const float lx = x - b.x, ly = y - b.y;
        // Backwards, so that a child is found before the parent it lies on. Half-open edges give a
        // shared border to one tile only.
        for (auto it = tiles.tiles.rbegin(); it != tiles.tiles.rend(); ++it) {
            const layout::Rect& r = it->rect;
            if (r.x <= lx && lx < r.x + r.w && r.y <= ly && ly < r.y + r.h) return Hit::from(*it);
        }
        return std::nullopt;
    }
    const uint32_t m = max_ring(chart_of(ready).arcs);
    const Radii r = radii(b, m);
    const float dx = x - r.cx, dy = y - r.cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    uint32_t ring = 0;
    if (!(d < r.hole)) {
        // With a hole of 20 and rings 20 wide, a distance of 45 gives floor(1.25) + 1 = ring 2.
        // The thin gaps between painted rings count as part of a ring here.
        float band = std::floor((d - r.hole) / r.ring_width) + 1.0f;
        // Saturating conversion; not-a-number becomes 0 like any float-to-integer cast of the engine.
        if (std::isnan(band) || band <= 0)
            ring = 0;
        else if (band >= 4294967295.0f)
            ring = std::numeric_limits<uint32_t>::max();
        else
            ring = static_cast<uint32_t>(band);
        if (ring > m) return std::nullopt;
    }
    // Swapped arguments put 0 at the top, clockwise: right of the centre is about 1.57, left is
    // -1.57, which the next line turns into 4.71 to match the arcs' range.
    float angle = std::fmod(std::atan2(dx, -dy), FULL_TURN);
    if (angle < 0) angle += FULL_TURN;
    auto idx = layout::sunburst_hit(chart_of(ready).arcs, static_cast<uint8_t>(ring), angle);
    if (!idx) return std::nullopt;
    return Hit::from(chart_of(ready).arcs[*idx]);
}

}  // namespace qorv::chart
