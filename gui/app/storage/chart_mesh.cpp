/*
 * Turns chart colours and outlines into colour bytes and triangles. to_rgb is the base of the
 * other colour conversions, and luminance and contrast build on it to pick a label colour.
 * sunburst_mesh and rect_mesh append an item's vertices and then its end offset to item_start,
 * even for an item without a shape, so item numbers keep matching the input lists. Recolouring
 * relies on those offsets and leaves positions and indices alone.
 */
#include "gui/app/storage/chart_mesh.h"

#include <algorithm>
#include <cmath>

namespace qorv::chart {
namespace {

// t is the hue shifted by up to a third of a turn, so it lies at most 1/3 outside [0, 1] and one
// wrap is enough. With p = 0, q = 1 and t = 1/12 the first ramp gives 0.5.
float hue_channel(float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

uint8_t byte_of(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The triangles a-b-c and b-d-c share the diagonal b-c and wind the same way.
void push_quad(Mesh& m, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // a-b on one edge, c-d on the opposite one, in the same direction.
    m.indices.insert(m.indices.end(), {a, b, c, b, d, c});
}

}  // namespace

Rgb to_rgb(const Hsla& c) {
    // Hue is cyclic, so it wraps instead of being clamped: -0.25 becomes 0.75.
    const float h = c.h - std::floor(c.h);
    const float s = std::clamp(c.s, 0.0f, 1.0f);
    const float l = std::clamp(c.l, 0.0f, 1.0f);
    if (s == 0) return Rgb{l, l, l};
    // q is the highest and p the lowest channel value, and they average to l. For l = 0.5 and s =
    // 1 they are 1 and 0.
    const float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    const float p = 2 * l - q;
    return Rgb{hue_channel(p, q, h + 1.0f / 3), hue_channel(p, q, h), hue_channel(p, q, h - 1.0f / 3)};
}

Rgba8 to_rgba8(const Hsla& c) {
    Rgb rgb = to_rgb(c);
    return Rgba8{byte_of(rgb.r), byte_of(rgb.g), byte_of(rgb.b), byte_of(c.a)};
}

float luminance(const Hsla& c) {
    const Rgb rgb = to_rgb(c);
    auto lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * lin(rgb.r) + 0.7152f * lin(rgb.g) + 0.0722f * lin(rgb.b);
}

float contrast(float luminance_a, float luminance_b) {
    return (std::max(luminance_a, luminance_b) + 0.05f) / (std::min(luminance_a, luminance_b) + 0.05f);
}

// The tile's alpha plays no part, and a tie goes to the dark text.
Hsla label_color(const Hsla& tile) {
    const float l = luminance(tile);
    return contrast(l, luminance(LABEL_DARK)) >= contrast(l, luminance(LABEL_LIGHT)) ? LABEL_DARK : LABEL_LIGHT;
}

Rgba8 premultiplied(const Hsla& c) {
    Rgb rgb = to_rgb(c);
    const float a = std::clamp(c.a, 0.0f, 1.0f);
    return Rgba8{byte_of(rgb.r * a), byte_of(rgb.g * a), byte_of(rgb.b * a), byte_of(a)};
}

// item must be below items(), because the offset after it is read too. An item without a shape has
// two equal offsets, so nothing is written.
void Mesh::set_color(size_t item, Rgba8 c) {
    for (uint32_t v = item_start[item], end = item_start[item + 1]; v < end; ++v) vertices[v].color = c;
}

void Mesh::recolor(std::span<const Rgba8> colors) {
    const size_t n = std::min(items(), colors.size());
    for (size_t i = 0; i < n; ++i) set_color(i, colors[i]);
}

uint32_t arc_steps(float span, float r, uint32_t min_steps) {
    // The negated comparisons also catch not-a-number. Past this line r is above the tolerance,
    // which keeps the acos argument from going below 0.
    if (!(span > 0) || !(r > ARC_TOLERANCE_PX)) return std::max<uint32_t>(min_steps, 1);
    // A chord of angle θ strays r·(1 − cos(θ/2)) from the circle.
    const float max_step = 2.0f * std::acos(1.0f - ARC_TOLERANCE_PX / r);
    // At r = 100 a step may be about 0.1096 radians, so a full circle takes 58 steps.
    const float steps = std::ceil(span / max_step);
    constexpr float STEP_CAP = 4096;  // a full circle at any sane radius needs far fewer
    // A huge radius can round the step to 0 and the count to infinity; the clamp comes before the
    // cast because that value does not fit an integer.
    return std::max(min_steps, static_cast<uint32_t>(std::clamp(steps, 1.0f, STEP_CAP)));
}

Mesh sunburst_mesh(std::span<const std::optional<Outline>> outlines, float ox, float oy) {
    Mesh m;
    m.item_start.reserve(outlines.size() + 1);
    for (const std::optional<Outline>& o : outlines) {
        if (o) {
            // The outer arc strays furthest from its circle, so its radius sets the count. The
            // inner arc uses the same angles, which keeps the vertices paired.
            const uint32_t n = arc_steps(o->end - o->start, o->outer, o->pieces);
            const float step = (o->end - o->start) / static_cast<float>(n);
            const float cx = o->cx - ox, cy = o->cy - oy;
            // Indices count from the start of the whole mesh, so the item's first vertex is noted
            // before any are added.
            const auto base = static_cast<uint32_t>(m.vertices.size());
            if (o->inner > 0) {
                // Pairs (outer, inner) along the angle; quads between neighbouring pairs.
                for (uint32_t k = 0; k <= n; ++k) {
                    // The last step takes the end angle itself, so rounding in k * step cannot
                    // shift the segment's edge.
                    const float a = k == n ? o->end : o->start + static_cast<float>(k) * step;
                    const float s = std::sin(a), c = std::cos(a);
                    // Angle 0 points up and angles grow clockwise, since y runs downwards on
                    // screen.
                    m.vertices.push_back({cx + o->outer * s, cy - o->outer * c, {}});
                    m.vertices.push_back({cx + o->inner * s, cy - o->inner * c, {}});
                }
                for (uint32_t k = 0; k < n; ++k) {
                    const uint32_t v = base + 2 * k;
                    push_quad(m, v, v + 2, v + 1, v + 3);
                }
            } else {
                // The fan's centre is vertex base and its rim starts at base + 1; n triangles need
                // n + 1 rim vertices.
                m.vertices.push_back({cx, cy, {}});
                for (uint32_t k = 0; k <= n; ++k) {
                    const float a = k == n ? o->end : o->start + static_cast<float>(k) * step;
                    m.vertices.push_back({cx + o->outer * std::sin(a), cy - o->outer * std::cos(a), {}});
                }
                for (uint32_t k = 0; k < n; ++k) m.indices.insert(m.indices.end(), {base, base + 1 + k, base + 2 + k});
            }
        }
        m.item_start.push_back(static_cast<uint32_t>(m.vertices.size()));
    }
    return m;
}

Mesh rect_mesh(std::span<const layout::Rect> rects, std::span<const Rgba8> colors, float ox, float oy) {
    Mesh m;
    m.vertices.reserve(rects.size() * 4);
    m.indices.reserve(rects.size() * 6);
    m.item_start.reserve(rects.size() + 1);
    for (size_t i = 0; i < rects.size(); ++i) {
        const layout::Rect& r = rects[i];
        // A rectangle without a colour gets the default, opaque black.
        const Rgba8 c = i < colors.size() ? colors[i] : Rgba8{};
        if (r.w > 0 && r.h > 0) {
            const auto v = static_cast<uint32_t>(m.vertices.size());
            const float x0 = r.x - ox, y0 = r.y - oy, x1 = x0 + r.w, y1 = y0 + r.h;
            m.vertices.insert(m.vertices.end(), {{x0, y0, c}, {x1, y0, c}, {x0, y1, c}, {x1, y1, c}});
            push_quad(m, v, v + 1, v + 2, v + 3);
        }
        m.item_start.push_back(static_cast<uint32_t>(m.vertices.size()));
    }
    return m;
}

// The side bars stop short of the top and bottom ones, so a translucent colour is not blended
// twice in the corners. Bars are at most half the rectangle: at width 2, one that is 3 px wide
// gets side bars of 1.5 px. Negative sizes count as 0.
std::vector<layout::Rect> frame_rects(const layout::Rect& r, float width) {
    const float w = std::max(r.w, 0.0f), h = std::max(r.h, 0.0f);
    const float bw = std::min(width, w * 0.5f), bh = std::min(width, h * 0.5f);
    return {
        {r.x, r.y, w, bh},                      // top
        {r.x, r.y + h - bh, w, bh},             // bottom
        {r.x, r.y + bh, bw, h - 2 * bh},        // left
        {r.x + w - bw, r.y + bh, bw, h - 2 * bh},  // right
    };
}


}  // namespace qorv::chart
