#include "core/layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qorv::layout {
namespace {

// A title strip needs more inner width than this as well as room below it.
constexpr float HEADER_MIN_WIDTH = 40.0f;
constexpr float HEADER_MIN_HEIGHT_FACTOR = 2.5f;

float clamp0(float v) { return v > 0.0f ? v : 0.0f; }

template <class T>
bool larger_first(const T& a, const T& b) {
    return a.bytes > b.bytes;
}

// Stable "largest first" for a range that is usually in order already (the scanner sorts child ranges;
// only grafts and removals disturb them), so the common case costs one linear check.
template <class It>
void sort_larger_first(It first, It last) {
    using T = typename std::iterator_traits<It>::value_type;
    if (!std::is_sorted(first, last, larger_first<T>)) std::stable_sort(first, last, larger_first<T>);
}

struct Picked {
    uint64_t sum = 0;       // bytes of all sized children
    uint32_t sized = 0;     // number of sized children
    uint32_t kept = 0;      // how many of them keep a place of their own
    uint64_t kept_sum = 0;  // their bytes
    double scale = 0.0;     // extent per byte
};

// Smallest byte count that keep(., scale) accepts, by bisection (keep is monotone in bytes); UINT64_MAX when
// none is accepted, which may admit a child of that size as a candidate: the exact test removes it again.
template <class Keep>
uint64_t least_kept_bytes(const Keep& keep, double scale) {
    uint64_t rejected = 0, accepted = UINT64_MAX;
    if (!keep(accepted, scale)) return accepted;
    while (accepted - rejected > 1) {
        const uint64_t mid = rejected + (accepted - rejected) / 2;
        (keep(mid, scale) ? accepted : rejected) = mid;
    }
    return accepted;
}

uint64_t saturating_u64(double v) {
    constexpr double LIMIT = 18446744073709551616.0;  // 2^64
    return v >= LIMIT ? UINT64_MAX : static_cast<uint64_t>(v);
}

// Picks the sized children of `parent` that keep(bytes, scale) accepts, with
// scale = extent / max(sum of sized children, floor), and leaves them in scratch[base, base + kept) largest
// first; scratch ends there. keep must be monotone in bytes and in scale, so the accepted children are exactly
// a prefix of the full size-sorted list and only that prefix needs sorting.
//
// One pass over the child range: the final sum is not known until the end, but a partial sum never exceeds
// it, so a scale from a partial sum accepts a superset, and the exact test then runs on that small superset
// only. The partial scale is turned into a byte threshold, so the per-child test is one comparison; it is
// refreshed when the sum has grown by an eighth, which keeps the superset close to the final set.
template <class T, class Keep>
Picked pick_children(std::span<const Node> nodes, NodeId parent, uint64_t floor, double extent,
                     std::vector<T>& scratch, const Keep& keep) {
    constexpr double REFRESH = 1.125;
    Picked p;
    const Node& pn = nodes[parent];
    if (pn.child_count == 0) return p;
    const std::size_t base = scratch.size();
    // A short range is cheaper to test exactly than to bisect for: take all its sized children as candidates.
    constexpr uint32_t SHORT_RANGE = 128;
    uint64_t threshold = 0, refresh_at = UINT64_MAX;
    if (pn.child_count > SHORT_RANGE) {
        const uint64_t start_divisor = std::max<uint64_t>(floor, 1);
        threshold = least_kept_bytes(keep, extent / static_cast<double>(start_divisor));
        refresh_at = saturating_u64(static_cast<double>(start_divisor) * REFRESH);
    }
    // Locals, not fields of the returned value, so that they stay in registers across push_back.
    uint64_t sum = 0;
    uint32_t sized = 0;
    for (NodeId c = pn.first_child, end = pn.first_child + pn.child_count; c < end; ++c) {
        const Node& n = nodes[c];
        if (n.has(REMOVED) || n.disk_bytes == 0) continue;
        ++sized;
        sum += n.disk_bytes;
        if (n.disk_bytes >= threshold) [[unlikely]] {
            T item{};
            item.node = c;
            item.bytes = n.disk_bytes;
            scratch.push_back(item);
        }
        if (sum > refresh_at) [[unlikely]] {
            const double divisor = static_cast<double>(sum);
            threshold = least_kept_bytes(keep, extent / divisor);
            refresh_at = saturating_u64(divisor * REFRESH);
        }
    }
    p.sum = sum;
    p.sized = sized;
    if (sized == 0) return p;
    p.scale = extent / static_cast<double>(std::max(p.sum, floor));
    std::size_t w = base;
    for (std::size_t r = base; r < scratch.size(); ++r) {
        if (!keep(scratch[r].bytes, p.scale)) continue;
        p.kept_sum += scratch[r].bytes;
        scratch[w++] = scratch[r];
    }
    scratch.resize(w);
    p.kept = static_cast<uint32_t>(w - base);
    sort_larger_first(scratch.begin() + static_cast<std::ptrdiff_t>(base), scratch.end());
    return p;
}

// ---- sunburst ----

struct ArcPick {
    NodeId node;
    uint64_t bytes;
};

struct SunburstRun {
    std::span<const Node> nodes;
    float min_angle;
    std::vector<Arc>& out;
    std::vector<ArcPick> scratch;  // picks of the parent being laid out, reused for every parent
};

// Appends the segments of one parent's children on `ring`, between `start` and `end`.
void layout_children(SunburstRun& run, NodeId parent, uint8_t ring, float start, float end) {
    run.scratch.clear();
    const float min_angle = run.min_angle;
    const auto keep = [min_angle](uint64_t bytes, double scale) {
        return !(min_angle > static_cast<float>(static_cast<double>(bytes) * scale));
    };
    const double span = static_cast<double>(end - start);
    const Picked p = pick_children(run.nodes, parent, run.nodes[parent].disk_bytes, span, run.scratch, keep);
    if (p.sized == 0) return;

    // Each boundary from the bytes before it, not by adding angle after angle: thousands of float additions
    // drift, and the last segments of a wide folder were squeezed to nothing against the span's end.
    const auto at = [&](uint64_t bytes_before) {
        return std::min(static_cast<float>(static_cast<double>(start) + static_cast<double>(bytes_before) * p.scale), end);
    };
    uint64_t before = 0;
    float cursor = start;
    for (const ArcPick& pick : run.scratch) {
        before += pick.bytes;
        const float seg_end = std::max(at(before), cursor);
        run.out.push_back(Arc{TARGET_NODE, pick.node, pick.bytes, parent, cursor, seg_end, 1,
                              run.nodes[pick.node].node_kind(), ring});
        cursor = seg_end;
    }
    if (p.kept < p.sized) {
        const uint64_t rest = p.sum - p.kept_sum;
        run.out.push_back(Arc{TARGET_REST, NO_NODE, rest, parent, cursor, std::max(at(before + rest), cursor),
                              p.sized - p.kept, Kind::Other, ring});
    }
}

// ---- treemap ----

struct TileItem {
    NodeId node = NO_NODE;
    uint32_t count = 1;
    uint64_t bytes = 0;
    uint32_t target = TARGET_NODE;
    float area = 0.0f;
    Rect rect;
};

struct TreemapRun {
    std::span<const Node> nodes;
    TreemapParams params;
    std::vector<Tile>& out;
    std::vector<TileItem> scratch;  // a stack, as for the sunburst
};

float worst_ratio(float s, float rmin, float rmax, float s2) {
    return std::max(s * s / (s2 * rmin), s2 * rmax / (s * s));
}

// Lays items[t, k) out along a strip from `from` to `to`: each gets its share of the strip by its
// cumulative area, so the strip is filled exactly and no rounding carries past its end.
template <class Place>
void fill_strip(std::span<TileItem> items, std::size_t t, std::size_t k, float from, float to, const Place& place) {
    double row = 0.0;
    for (std::size_t i = t; i < k; ++i) row += items[i].area;
    const double len = static_cast<double>(to) - static_cast<double>(from);
    double cum = 0.0;
    float at = from;
    for (std::size_t i = t; i < k; ++i) {
        cum += items[i].area;
        float end = i + 1 == k || !(row > 0.0) ? to : static_cast<float>(from + len * (cum / row));
        end = std::clamp(end, at, to);
        place(items[i], at, end - at);
        at = end;
    }
}

// Places the items, in order, in rows along the shorter side of the free rectangle; a row grows while its
// worst aspect ratio does not get worse (a tie joins). Each item is tried at most twice: linear time.
// The room left is measured from the rectangle's fixed far edges, a row is never thicker than that room,
// and the last row takes all of it: otherwise the rounding of every row carries into the next, and the
// last, thin rows reached past the rectangle.
void squarify(std::span<TileItem> items, Rect free) {
    const float right = free.x + free.w, bottom = free.y + free.h;
    float x = free.x, y = free.y;
    std::size_t t = 0;
    while (t < items.size()) {
        const float w = clamp0(right - x), h = clamp0(bottom - y);
        const float side = std::max(std::min(w, h), FLT_EPSILON);
        const float s2 = side * side;
        float s = items[t].area, rmin = s, rmax = s;
        float worst = worst_ratio(s, rmin, rmax, s2);
        std::size_t k = t + 1;
        for (; k < items.size(); ++k) {
            const float a = items[k].area;
            const float s_next = s + a, rmin_next = std::min(rmin, a), rmax_next = std::max(rmax, a);
            const float worst_next = worst_ratio(s_next, rmin_next, rmax_next, s2);
            if (worst_next > worst) break;
            s = s_next;
            rmin = rmin_next;
            rmax = rmax_next;
            worst = worst_next;
        }
        const bool last = k == items.size();
        if (w >= h) {
            const float far = last ? right : std::min(x + (h > 0.0f ? s / h : 0.0f), right);
            const float thick = std::max(far - x, 0.0f);
            fill_strip(items, t, k, y, std::max(bottom, y), [&](TileItem& it, float at, float len) {
                it.rect = Rect{x, at, thick, len};
            });
            x = std::max(far, x);
        } else {
            const float far = last ? bottom : std::min(y + (w > 0.0f ? s / w : 0.0f), bottom);
            const float thick = std::max(far - y, 0.0f);
            fill_strip(items, t, k, x, std::max(right, x), [&](TileItem& it, float at, float len) {
                it.rect = Rect{at, y, len, thick};
            });
            y = std::max(far, y);
        }
        t = k;
    }
}

void layout_tiles(TreemapRun& run, NodeId parent, Rect rect, uint8_t depth, uint32_t inherited_color) {
    const float area = rect.w * rect.h;
    if (!(area > 0.0f)) return;
    const TreemapParams& prm = run.params;
    const double min_area = prm.min_area;
    const auto keep = [min_area](uint64_t bytes, double scale) {
        return !(min_area > static_cast<double>(bytes) * scale);
    };
    const std::size_t base = run.scratch.size();
    const Picked p = pick_children(run.nodes, parent, 0, static_cast<double>(area), run.scratch, keep);
    if (p.sized == 0) return;

    for (std::size_t i = base; i < run.scratch.size(); ++i)
        run.scratch[i].area = static_cast<float>(static_cast<double>(run.scratch[i].bytes) * p.scale);
    if (p.kept < p.sized) {
        TileItem rest;
        rest.target = TARGET_REST;
        rest.count = p.sized - p.kept;
        rest.bytes = p.sum - p.kept_sum;
        rest.area = static_cast<float>(static_cast<double>(rest.bytes) * p.scale);
        run.scratch.push_back(rest);
    }
    const std::size_t n_items = run.scratch.size() - base;
    squarify(std::span(run.scratch).subspan(base, n_items), rect);

    for (std::size_t i = 0; i < n_items; ++i) {
        const TileItem item = run.scratch[base + i];  // a copy: the recursion below may grow the scratch
        const uint32_t color = depth == 1 ? static_cast<uint32_t>(i) : inherited_color;
        const bool is_node = item.target == TARGET_NODE;
        const Node* n = is_node ? &run.nodes[item.node] : nullptr;
        const bool divisible = is_node && depth < prm.max_depth && n->is_dir() && n->descendants > 0;
        Rect inner{item.rect.x + prm.pad, item.rect.y + prm.pad, clamp0(item.rect.w - 2.0f * prm.pad),
                   clamp0(item.rect.h - 2.0f * prm.pad)};
        const bool header =
            divisible && inner.h > HEADER_MIN_HEIGHT_FACTOR * prm.header && inner.w > HEADER_MIN_WIDTH;
        if (header) {
            inner.y += prm.header;
            inner.h -= prm.header;
        }
        run.out.push_back(Tile{item.target, item.node, item.bytes, parent, item.rect, item.count, color, header,
                               is_node ? n->node_kind() : Kind::Other, depth});
        if (divisible && inner.w * inner.h >= prm.min_area)
            layout_tiles(run, item.node, inner, static_cast<uint8_t>(depth + 1), color);
    }
    run.scratch.resize(base);
}

}  // namespace

std::vector<SizedChild> sized_children(std::span<const Node> nodes, NodeId parent) {
    std::vector<SizedChild> out;
    const Node& pn = nodes[parent];
    if (pn.child_count == 0) return out;
    for (NodeId c = pn.first_child, end = pn.first_child + pn.child_count; c < end; ++c) {
        const Node& n = nodes[c];
        if (!n.has(REMOVED) && n.disk_bytes > 0) out.push_back(SizedChild{c, n.disk_bytes});
    }
    sort_larger_first(out.begin(), out.end());
    return out;
}

// Laid out ring by ring: the parents of ring r + 1 are visited in their ring-r order, and each parent's
// children follow its cursor, so the list comes out ordered by (ring, start) with ties in the order a
// depth-first walk would produce them; no sort is needed.
std::vector<Arc> sunburst(const Tree& tree, NodeId root, uint8_t max_depth, float min_angle) {
    const Node& r = tree.node(root);
    std::vector<Arc> out;
    out.push_back(Arc{TARGET_NODE, root, r.disk_bytes, root, 0.0f, TAU, 1, r.node_kind(), 0});
    if (r.disk_bytes == 0 || max_depth == 0) return out;
    SunburstRun run{tree.nodes, min_angle, out, {}};
    layout_children(run, root, 1, 0.0f, TAU);
    std::size_t ring_begin = 1;
    for (uint8_t ring = 1; ring < max_depth && ring_begin < out.size(); ++ring) {
        const std::size_t ring_end = out.size();
        for (std::size_t i = ring_begin; i < ring_end; ++i) {
            const Arc a = out[i];  // a copy: appending below may move the list
            if (a.target != TARGET_NODE) continue;
            const Node& n = tree.node(a.node);
            if (n.is_dir() && n.descendants > 0)
                layout_children(run, a.node, static_cast<uint8_t>(ring + 1), a.start, a.end);
        }
        ring_begin = ring_end;
    }
    return out;
}

std::optional<std::size_t> sunburst_hit(std::span<const Arc> arcs, uint8_t ring, float angle) {
    if (!std::isfinite(angle)) return std::nullopt;
    float a = std::fmod(angle, TAU);
    if (a < 0.0f) a += TAU;
    // A tiny negative remainder plus a full turn rounds to the full turn itself, which lies outside
    // [0, 2*pi) and would miss the segment ending there; the nearest angle inside is the one below it.
    if (a >= TAU) a = std::nextafter(TAU, 0.0f);
    const auto first = std::partition_point(arcs.begin(), arcs.end(), [ring](const Arc& x) { return x.ring < ring; });
    const auto last = std::partition_point(first, arcs.end(), [ring](const Arc& x) { return x.ring == ring; });
    const auto after = std::partition_point(first, last, [a](const Arc& x) { return x.start <= a; });
    if (after == first) return std::nullopt;
    const auto hit = after - 1;
    if (!(a < hit->end)) return std::nullopt;
    return static_cast<std::size_t>(hit - arcs.begin());
}

std::vector<Tile> treemap(const Tree& tree, NodeId root, float width, float height, const TreemapParams& params) {
    const Node& r = tree.node(root);
    std::vector<Tile> out;
    out.push_back(Tile{TARGET_NODE, root, r.disk_bytes, root, Rect{0.0f, 0.0f, clamp0(width), clamp0(height)}, 1,
                       Tile::NO_COLOR, false, r.node_kind(), 0});
    if (params.max_depth != 0 && r.is_dir() && r.descendants > 0) {
        TreemapRun run{tree.nodes, params, out, {}};
        const Rect inner{params.pad, params.pad, clamp0(width - 2.0f * params.pad),
                         clamp0(height - 2.0f * params.pad)};
        layout_tiles(run, root, inner, 1, Tile::NO_COLOR);
    }
    return out;
}

}  // namespace qorv::layout
