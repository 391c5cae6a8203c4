#include "gui/storage/chart_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "gui/app/storage/chart_mesh.h"
#include "gui/app/storage/chart.h"
#include "gui/app/texts.h"

namespace qorv {
namespace {

bool same_labels(const std::vector<ChartLabel>& a, const std::vector<ChartLabel>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].origin != b[i].origin || a[i].clip != b[i].clip || a[i].color != b[i].color || a[i].text != b[i].text)
            return false;
    return true;
}

// Below this many outlines, or rows a strip, the hand-out costs more than it saves.
constexpr size_t SHARED_FILL_FROM = 64;
constexpr int MIN_BAND_ROWS = 32;
constexpr int MAX_BANDS = 8;

void fill_in_turn(QPainter* p, const ChartFrame& f) {
    for (size_t i = 0; i < f.paths.size() && i < f.path_colors.size(); ++i)
        if (f.paths[i]) p->fillPath(*f.paths[i], f.path_colors[i]);
}

}  // namespace

int outline_bands(size_t outlines) {
    if (outlines < SHARED_FILL_FROM) return 1;
    return std::clamp(tbb::this_task_arena::max_concurrency(), 1, MAX_BANDS);
}

void fill_outlines(QPainter* p, const ChartFrame& f, int bands) {
    QPaintDevice* device = p->device();
    const int width = device ? device->width() : 0, height = device ? device->height() : 0;
    bands = std::min(bands, height / MIN_BAND_ROWS);
    // A strip laid over the device equals the fills only where the device starts transparent, in
    // device pixels and without a clip: as the painted item's pixmap is.
    if (bands <= 1 || p->hasClipping() || device->devicePixelRatioF() != 1.0 ||
        p->deviceTransform() != p->worldTransform() || p->compositionMode() != QPainter::CompositionMode_SourceOver) {
        fill_in_turn(p, f);
        return;
    }
    const QTransform to_device = p->deviceTransform();
    const QPainter::RenderHints hints = p->renderHints();
    const int rows = (height + bands - 1) / bands;
    std::vector<QImage> strips(static_cast<size_t>(bands));
    tbb::parallel_for(tbb::blocked_range<int>(0, bands, 1), [&](const tbb::blocked_range<int>& r) {
        for (int b = r.begin(); b != r.end(); ++b) {
            const int top = b * rows, h = std::min(rows, height - top);
            if (h <= 0) continue;
            QImage strip(width, h, QImage::Format_ARGB32_Premultiplied);
            strip.fill(Qt::transparent);
            QPainter sp(&strip);
            sp.setRenderHints(hints);
            sp.setPen(Qt::NoPen);
            // Whole rows moved: every outline falls on the same pixel grid as on the device.
            sp.setTransform(to_device * QTransform::fromTranslate(0, -top));
            // A fill touches at most the pixel around its bounds; one outside the strip adds nothing.
            const QRectF rect(0, top - 1, width, h + 2);
            for (size_t i = 0; i < f.paths.size() && i < f.path_colors.size(); ++i)
                if (f.paths[i] && to_device.mapRect(f.paths[i]->controlPointRect()).intersects(rect))
                    sp.fillPath(*f.paths[i], f.path_colors[i]);
            sp.end();
            strips[static_cast<size_t>(b)] = std::move(strip);
        }
    });
    p->save();
    p->resetTransform();
    for (int b = 0; b < bands; ++b)
        if (!strips[static_cast<size_t>(b)].isNull()) p->drawImage(QPoint(0, b * rows), strips[static_cast<size_t>(b)]);
    p->restore();
}

ChartPainter::ChartPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setOpaquePainting(false);
}

bool ChartPainter::set_frame(std::shared_ptr<const ChartFrame> frame) {
    // Labels alone (the scene graph draws the shapes) only repaint when they change: each repaint
    // uploads a texture of the whole chart.
    const bool unchanged = frame_ && frame && !frame->software && !frame_->software && frame->kind == frame_->kind &&
                           same_labels(frame->labels, frame_->labels);
    frame_ = std::move(frame);
    const bool draws = frame_ && (frame_->software || !frame_->labels.empty());
    setVisible(draws);
    if (draws && !unchanged) {
        profile_pending_ = true;
        update();
        return true;
    }
    return false;
}

void ChartPainter::paint(QPainter* p) {
    if (!frame_) return;
    const auto started = std::chrono::steady_clock::now();
    const ChartFrame& f = *frame_;
    p->setRenderHint(QPainter::Antialiasing, true);
    if (f.software) {
        p->setPen(Qt::NoPen);
        if (f.kind == ChartFrame::Kind::Sunburst) {
            fill_outlines(p, f, outline_bands(f.paths.size()));
        } else {
            // Tiles are axis-aligned: exact fills, no antialiasing seams between neighbours.
            p->setRenderHint(QPainter::Antialiasing, false);
            for (size_t i = 0; i < f.rects.size() && i < f.rect_colors.size(); ++i)
                p->fillRect(f.rects[i], f.rect_colors[i]);
            p->setRenderHint(QPainter::Antialiasing, true);
        }
        if (f.outline) {
            const float w = f.outline_width;
            p->setBrush(Qt::NoBrush);
            p->setPen(QPen(f.outline_color, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p->drawRect(f.outline->adjusted(w / 2, w / 2, -w / 2, -w / 2));
        }
    }
    if (!f.labels.empty()) {
        QFont font = QGuiApplication::font();
        font.setPixelSize(static_cast<int>(chart::TILE_FONT_PX));
        p->setFont(font);
        const QFontMetricsF metrics(font);
        for (const ChartLabel& l : f.labels) {
            if (l.clip.isEmpty()) continue;
            // Elided to the room right of the origin, so a cut name ends in "…" instead of a clipped glyph.
            const qreal room = l.clip.right() - l.origin.x();
            if (room <= 0) continue;
            p->setClipRect(l.clip);
            p->setPen(l.color);
            p->drawText(QRectF(l.origin.x(), l.origin.y(), room, chart::TILE_LINE_PX),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        metrics.elidedText(l.text, Qt::ElideRight, room));
        }
        p->setClipping(false);
    }
    if (profile_pending_) print_paint_profile(f, f.elapsed + (std::chrono::steady_clock::now() - started));
    profile_pending_ = false;
}

void print_paint_profile(const ChartFrame& frame, std::chrono::nanoseconds total) {
    if (!frame.profile) return;
    const char* what = frame.kind == ChartFrame::Kind::Sunburst ? "arcs" : "tiles";
    std::fprintf(stderr, "paint: %zu %s in %s\n", frame.count, what, debug_duration(total).c_str());
    std::fflush(stderr);
}

}  // namespace qorv
