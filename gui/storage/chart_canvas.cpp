/*
 * Turns the host's ready state into chart frames, and pointer input into changes of that state.
 * After schedule, updatePolish builds a ChartFrame and the meshes on the UI thread, then
 * updatePaintNode copies the meshes into two geometry nodes. With software rendering there are no
 * nodes, and the painter child draws the shapes from the frame. Bounds, tiles and outlines sit in
 * the host's caches, which the pointer handlers read too, so input is tested against the last
 * prepared layout. Bounds and pointer positions are in scene coordinates, while everything drawn
 * is relative to the chart's corner.
 */
#include "gui/storage/chart_canvas.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>
#include <cstring>
#include <numbers>
#include <tbb/parallel_for.h>

#include "gui/app/storage/pointer.h"
#include "gui/storage/chart_painter.h"
#include "gui/storage/qcolor.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

using Clock = std::chrono::steady_clock;

// upload copies the vertices as raw bytes into Qt's array, so both types must keep the same size
// and field order.
static_assert(sizeof(chart::MeshVertex) == sizeof(QSGGeometry::ColoredPoint2D));

// The outline as a painter path relative to (ox, oy). Qt measures arcs from 3 o'clock counter-clockwise
// in degrees; the chart from 12 o'clock clockwise in radians.
QPainterPath painter_path(const chart::Outline& o, float ox, float oy) {
    constexpr double DEG = 180.0 / std::numbers::pi;
    const double cx = o.cx - ox, cy = o.cy - oy;
    const double span = (double(o.end) - double(o.start)) * DEG;
    QPainterPath p;
    const QRectF outer(cx - o.outer, cy - o.outer, 2.0 * o.outer, 2.0 * o.outer);
    // A segment from 0 to π/2 starts at 90° (12 o'clock) and sweeps by -90° to 0° (3 o'clock), a
    // clockwise quarter; the inner arc then runs back from 0° by +90°.
    p.arcMoveTo(outer, 90.0 - o.start * DEG);
    p.arcTo(outer, 90.0 - o.start * DEG, -span);
    if (o.inner > 0) {
        const QRectF inner(cx - o.inner, cy - o.inner, 2.0 * o.inner, 2.0 * o.inner);
        p.arcTo(inner, 90.0 - o.end * DEG, span);  // joined to the outer arc by a straight line
    } else {
        // Without an inner radius the segment is a wedge, closed through the centre.
        p.lineTo(cx, cy);
    }
    p.closeSubpath();
    return p;
}

QRectF local(const layout::Rect& r, const ChartBounds& b) { return QRectF(r.x - b.x, r.y - b.y, r.w, r.h); }

// Starts with empty geometry that upload sizes later. The index type must stay 32-bit to match the
// uint32_t indices copied there, and the ownership flags make the node free its geometry and
// material when it is deleted.
QSGGeometryNode* make_node() {
    auto* g = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0, QSGGeometry::UnsignedIntType);
    g->setDrawingMode(QSGGeometry::DrawTriangles);
    g->setVertexDataPattern(QSGGeometry::DynamicPattern);
    auto* node = new QSGGeometryNode;
    node->setGeometry(g);
    node->setMaterial(new QSGVertexColorMaterial);
    node->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
    return node;
}

// Buffers are reallocated only when a count changes, so a frame that only recolours the same
// shapes reuses them. Without markDirty the renderer would not pick up the new contents.
void upload(QSGGeometryNode* node, const chart::Mesh& mesh) {
    QSGGeometry* g = node->geometry();
    const int vertices = static_cast<int>(mesh.vertices.size());
    const int indices = static_cast<int>(mesh.indices.size());
    if (g->vertexCount() != vertices || g->indexCount() != indices) g->allocate(vertices, indices);
    if (vertices > 0) std::memcpy(g->vertexData(), mesh.vertices.data(), mesh.vertices.size() * sizeof(chart::MeshVertex));
    if (indices > 0) std::memcpy(g->indexData(), mesh.indices.data(), mesh.indices.size() * sizeof(uint32_t));
    node->markDirty(QSGNode::DirtyGeometry);
}

// Uploaded when shapes_ is null, so the node shows nothing instead of its former triangles.
const chart::Mesh EMPTY_MESH;

}  // namespace

ChartCanvas::ChartCanvas(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    painter_ = new ChartPainter(this);
    painter_->setVisible(false);
}

ChartCanvas::~ChartCanvas() = default;

// The old connection is cut first, so a former host can no longer schedule frames here.
void ChartCanvas::set_host(StorageHost* host) {
    if (host_ == host) return;
    if (host_connection_) disconnect(host_connection_);
    host_ = host;
    if (host_) host_connection_ = connect(host_, &StorageHost::changed, this, &ChartCanvas::schedule);
    schedule();
    Q_EMIT host_changed();
}

void ChartCanvas::set_dark(bool dark) {
    if (dark_ == dark) return;
    dark_ = dark;
    schedule();
    Q_EMIT dark_changed();
}

// polish leads to updatePolish, which prepares the frame, and update leads to updatePaintNode,
// which copies it. Qt polishes items before it synchronises the scene graph, so the nodes get the
// new frame.
void ChartCanvas::schedule() {
    polish();
    update();
}

void ChartCanvas::geometryChange(const QRectF& next, const QRectF& previous) {
    QQuickItem::geometryChange(next, previous);
    painter_->setSize(next.size());
    schedule();
}

// Another window may render through another graphics API, so a scene change needs a newly prepared
// frame.
void ChartCanvas::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged) schedule();
}

// Asks the window's own renderer where there is one and otherwise falls back to the
// application-wide setting.
bool ChartCanvas::software_api() const {
    if (QQuickWindow* w = window())
        if (QSGRendererInterface* ri = w->rendererInterface())
            return ri->graphicsApi() == QSGRendererInterface::Software;
    return QQuickWindow::graphicsApi() == QSGRendererInterface::Software;
}

void ChartCanvas::updatePolish() {
    const auto started = Clock::now();
    // Everything is reset before the state is looked at: without a ready state or a window, frame_
    // stays null, the painter hides and updatePaintNode removes the nodes.
    frame_.reset();
    shapes_ = nullptr;
    outline_mesh_ = chart::Mesh{};
    const bool sw = software_api();
    if (sw != software_) {
        software_ = sw;
        Q_EMIT software_changed();
    }
    Ready* ready = host_ ? host_->ready() : nullptr;
    if (ready && window()) {
        ChartCaches& caches = host_->caches();
        const QPointF origin = mapToScene(QPointF(0, 0));
        // The layout step: what the hit test and the tooltip use until the next frame.
        const ChartBounds bounds{float(origin.x()), float(origin.y()), float(width()), float(height())};
        // Queued, so that listeners run after this polish and find the new bounds already stored.
        if (!(bounds == caches.bounds))
            QMetaObject::invokeMethod(host_, &StorageHost::bounds_changed, Qt::QueuedConnection);
        caches.bounds = bounds;
        // A new object for each frame, because the painter still holds the previous one and
        // compares the two.
        frame_ = std::make_shared<ChartFrame>();
        frame_->software = software_;
        frame_->profile = host_->window().profile();
        if (chart_of(*ready).view_mode == ViewMode::Sunburst)
            prepare_sunburst(*ready, caches);
        else
            prepare_treemap(*ready, caches);
        frame_->elapsed = Clock::now() - started;
    }
    const bool painter_paints = painter_->set_frame(frame_);
    // Whoever draws this frame last writes its profile line.
    canvas_prints_ = frame_ && frame_->profile && !frame_->software && !painter_paints;
    update();
}

void ChartCanvas::prepare_sunburst(Ready& ready, ChartCaches& c) {
    ChartFrame& f = *frame_;
    f.kind = ChartFrame::Kind::Sunburst;
    f.count = chart_of(ready).arcs.size();
    // The mesh and the painter paths each remember the version they were built from. If
    // paths_version goes from 3 to 4, the render path in use rebuilds its copy; the other stays at
    // 3 and catches up when it is next used.
    if (chart::refresh_path_cache(c.paths, chart_of(ready).arcs, c.bounds, chart_of(ready).generation)) ++c.paths_version;
    const std::vector<chart::Hsla> colors =
        chart::sunburst_colors(*ready.scan.tree, chart_of(ready).arcs, chart_of(ready).hover, ready.marks, chart_of(ready).color_mode, dark_);
    if (software_) {
        if (c.painter_version != c.paths_version) {
            // Each zoom makes every outline anew: side by side, as many as there are segments.
            std::vector<std::optional<QPainterPath>> paths(c.paths.paths.size());
            // The vector has its full size beforehand and each index writes only its own slot, so
            // the tasks need no lock.
            tbb::parallel_for(size_t(0), paths.size(), [&](size_t i) {
                if (const auto& o = c.paths.paths[i]) paths[i] = painter_path(*o, c.bounds.x, c.bounds.y);
            });
            c.painter_paths = std::move(paths);
            c.painter_version = c.paths_version;
        }
        // The cache keeps its paths for later frames; copying a QPainterPath shares its data until
        // one side changes it.
        f.paths = c.painter_paths;
        f.path_colors.reserve(colors.size());
        for (const chart::Hsla& h : colors) f.path_colors.push_back(qcolor(h));
        return;
    }
    if (c.mesh_version != c.paths_version) {
        c.mesh = chart::sunburst_mesh(c.paths.paths, c.bounds.x, c.bounds.y);
        c.mesh_version = c.paths_version;
    }
    std::vector<chart::Rgba8> bytes;
    bytes.reserve(colors.size());
    // The vertex colour material blends premultiplied colours, so alpha has to be multiplied in
    // here.
    for (const chart::Hsla& h : colors) bytes.push_back(chart::premultiplied(h));
    c.mesh.recolor(bytes);
    // Only borrowed from the host's caches; updatePolish clears the pointer before it prepares the
    // next frame.
    shapes_ = &c.mesh;
}

void ChartCanvas::prepare_treemap(Ready& ready, ChartCaches& c) {
    ChartFrame& f = *frame_;
    f.kind = ChartFrame::Kind::Treemap;
    const ChartBounds& b = c.bounds;
    // The refresh is given the chart's size but not its position; the origin comes in with the
    // full bounds passed to treemap_paint and is taken off again by local.
    if (chart::refresh_tile_cache(c.tiles, *ready.scan.tree, ready.place.focus, chart_of(ready).generation, b.w, b.h)) {
        // The list takes its swatches from the tiles: let it follow after this frame.
        QMetaObject::invokeMethod(host_, &StorageHost::tiles_changed, Qt::QueuedConnection);
    }
    f.count = c.tiles.tiles.size();
    const chart::TreemapPaint paint =
        chart::treemap_paint(*ready.scan.tree, c.tiles.tiles, b, chart_of(ready).hover, ready.marks, chart_of(ready).color_mode, dark_);
    // Only a first guess: 400 tiles reserve room for 100 labels, and the vector grows if there are
    // more.
    f.labels.reserve(paint.tiles.size() / 4);
    for (const chart::TilePaint& t : paint.tiles) {
        if (!t.label) continue;
        const chart::TileLabel& l = *t.label;
        f.labels.push_back(ChartLabel{QString::fromStdString(l.text), QPointF(l.x - b.x, l.y - b.y), local(l.clip, b),
                                      qcolor(l.color)});
    }
    f.outline_color = qcolor(chart::OUTLINE_COLOR);
    f.outline_width = chart::OUTLINE_WIDTH;
    // The painter draws this outline only in software; the scene graph gets its own as
    // outline_mesh_ below.
    if (paint.outline) f.outline = local(*paint.outline, b);
    if (software_) {
        f.rects.reserve(paint.tiles.size());
        f.rect_colors.reserve(paint.tiles.size());
        for (const chart::TilePaint& t : paint.tiles) {
            f.rects.push_back(local(t.rect, b));
            f.rect_colors.push_back(qcolor(t.color));
        }
        return;
    }
    std::vector<layout::Rect> rects;
    std::vector<chart::Rgba8> colors;
    rects.reserve(paint.tiles.size());
    colors.reserve(paint.tiles.size());
    for (const chart::TilePaint& t : paint.tiles) {
        rects.push_back(t.rect);
        colors.push_back(chart::premultiplied(t.color));
    }
    // Rebuilt on each frame, unlike the sunburst mesh. It is a member because shapes_ points to it
    // until updatePaintNode has copied it.
    treemap_mesh_ = chart::rect_mesh(rects, colors, b.x, b.y);
    shapes_ = &treemap_mesh_;
    if (paint.outline) {
        // The outline is made of filled bars, each with one colour. With no outline, outline_mesh_
        // stays empty from the reset in updatePolish, which clears the one shown before.
        const std::vector<layout::Rect> bars = chart::frame_rects(*paint.outline, chart::OUTLINE_WIDTH);
        const std::vector<chart::Rgba8> white(bars.size(), chart::premultiplied(chart::OUTLINE_COLOR));
        outline_mesh_ = chart::rect_mesh(bars, white, b.x, b.y);
    }
}

QSGNode* ChartCanvas::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // Deleting the root deletes both child nodes with it, so their pointers must be cleared too.
    if (!frame_ || frame_->software) {
        delete old;
        shapes_node_ = outline_node_ = nullptr;
        return nullptr;
    }
    const auto started = Clock::now();
    QSGNode* root = old;
    // The child nodes are made together with their root, so whenever old is set they belong to it.
    // The outline is appended last and so lies over the shapes.
    if (!root) {
        root = new QSGNode;
        shapes_node_ = make_node();
        outline_node_ = make_node();
        root->appendChildNode(shapes_node_);
        root->appendChildNode(outline_node_);
    }
    upload(shapes_node_, shapes_ ? *shapes_ : EMPTY_MESH);
    upload(outline_node_, outline_mesh_);
    if (canvas_prints_) print_paint_profile(*frame_, frame_->elapsed + (Clock::now() - started));
    canvas_prints_ = false;  // a repeated upload of the same frame is no new paint
    return root;
}

// Entering the chart is the first move over it.
void ChartCanvas::hoverEnterEvent(QHoverEvent* event) { hoverMoveEvent(event); }

void ChartCanvas::hoverMoveEvent(QHoverEvent* event) {
    Ready* ready = host_ ? host_->ready() : nullptr;
    if (!ready) return;
    const QPointF s = mapToScene(event->position());
    // Qt repeats the last hover after each frame that changed the scene; a zoom that forgot the
    // hover must keep it forgotten until the pointer really moves.
    if (last_hover_ == s) return;
    // Stored in scene coordinates, as the cached bounds are. A repaint is asked for only when
    // pointer_move reports a change.
    last_hover_ = s;
    ChartCaches& c = host_->caches();
    if (pointer_move(*ready, c.bounds, c.tiles, float(s.x()), float(s.y()))) host_->repaint_screen();
}

void ChartCanvas::hoverLeaveEvent(QHoverEvent*) {
    // Forgotten on leaving, so that coming back at the very same point counts as a move.
    last_hover_.reset();
    Ready* ready = host_ ? host_->ready() : nullptr;
    if (ready && pointer_leave(*ready)) host_->repaint_screen();
}

// The menu opens when the right button comes up: opened on the press, the release would land on
// the menu's first entry.
void ChartCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && host_ && host_->ready()) Q_EMIT menu_requested(event->position());
}

void ChartCanvas::mousePressEvent(QMouseEvent* event) {
    Ready* ready = host_ ? host_->ready() : nullptr;
    if (!ready) {
        // An ignored press passes on to the items below the chart. Accepting it makes this item
        // the mouse grabber, which brings it the release that opens the menu.
        event->ignore();
        return;
    }
    event->accept();
    if (event->button() == Qt::RightButton) {
        // Gets no position, so what it acts on must already be in the ready state. The repaint
        // follows unconditionally, as there is no result to test.
        right_press(*ready);
        host_->repaint_screen();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const QPointF s = mapToScene(event->position());
    ChartCaches& c = host_->caches();
    if (left_press(*ready, c.bounds, c.tiles, float(s.x()), float(s.y()))) host_->repaint_screen();
}

}  // namespace qorv
