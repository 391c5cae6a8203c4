/*
 * Paints the frame that the chart canvas hands over: shapes, outline and labels in software
 * rendering, labels alone otherwise. set_frame stores the frame, decides whether a repaint is
 * needed and tells the canvas, so that only one of them prints the profile line. paint then works
 * from the stored frame alone.
 */
#include "gui/storage/chart_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>

#include "gui/app/storage/chart_mesh.h"
#include "gui/app/storage/chart.h"
#include "gui/app/texts.h"

namespace qorv {
namespace {

// Order counts: the same labels in another order are taken as changed, which costs only a repaint.
bool same_labels(const std::vector<ChartLabel>& a, const std::vector<ChartLabel>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].origin != b[i].origin || a[i].clip != b[i].clip || a[i].color != b[i].color || a[i].text != b[i].text)
            return false;
    return true;
}

}  // namespace

ChartPainter::ChartPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setOpaquePainting(false);
}

bool ChartPainter::set_frame(std::shared_ptr<const ChartFrame> frame) {
    // Labels alone (the scene graph draws the shapes) only repaint when they change: each repaint
    // uploads a texture of the whole chart.
    const bool unchanged = frame_ && frame && !frame->software && !frame_->software && frame->kind == frame_->kind &&
                           same_labels(frame->labels, frame_->labels);
    // Replaced only after the comparison above, which needs the previous frame. An unchanged frame
    // is stored as well, but the texture already painted stays in use.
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
            // Stops at the shorter list, and segments without an outline are skipped while their
            // colour keeps its index.
            for (size_t i = 0; i < f.paths.size() && i < f.path_colors.size(); ++i)
                if (f.paths[i]) p->fillPath(*f.paths[i], f.path_colors[i]);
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
            // A pen is centred on its line, so the rectangle shrinks by half the width: a 2 px pen
            // is inset by 1 px and stays inside the tile.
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
            // Replaces the clip of the label before; the last one is switched off after the loop.
            p->setClipRect(l.clip);
            p->setPen(l.color);
            p->drawText(QRectF(l.origin.x(), l.origin.y(), room, chart::TILE_LINE_PX),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        metrics.elidedText(l.text, Qt::ElideRight, room));
        }
        p->setClipping(false);
    }
    // Qt may call paint again without a new frame; the flag keeps such repaints from printing
    // another line.
    if (profile_pending_) print_paint_profile(f, f.elapsed + (std::chrono::steady_clock::now() - started));
    profile_pending_ = false;
}

// The total is passed in because the preparation and the drawing are timed in different places.
void print_paint_profile(const ChartFrame& frame, std::chrono::nanoseconds total) {
    if (!frame.profile) return;
    const char* what = frame.kind == ChartFrame::Kind::Sunburst ? "arcs" : "tiles";
    std::fprintf(stderr, "paint: %zu %s in %s\n", frame.count, what, debug_duration(total).c_str());
    std::fflush(stderr);
}

}  // namespace qorv
