// The chart's painter child: the treemap's labels, and in the software fallback the shapes as well,
// drawn with QPainter from the frame the canvas prepared.
#pragma once

#include <QQuickPaintedItem>
#include <memory>

#include "gui/storage/chart_frame.h"

namespace qorv {

class ChartPainter : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit ChartPainter(QQuickItem* parent);

    // Repaints unless the frame draws exactly what the last one drew. Returns whether it will paint.
    bool set_frame(std::shared_ptr<const ChartFrame> frame);
    void paint(QPainter* painter) override;

private:
    std::shared_ptr<const ChartFrame> frame_;
    // The frame's profile line is still to be written (a repaint of the same frame writes none).
    bool profile_pending_ = false;
};

// Fills the software sunburst's outlines in their colours, as many fills one after the other would,
// pixel for pixel. Into a painter on a transparent device of ratio 1 without a clip, as the painted item
// gives, they are painted in up to `bands` strips of rows side by side on the shared pool and then laid
// on the device; otherwise one after the other.
void fill_outlines(QPainter* painter, const ChartFrame& frame, int bands);
// The strips a chart of that many outlines is painted in on this machine.
int outline_bands(size_t outlines);

// Writes the profile line of a painted frame when profiling is on.
void print_paint_profile(const ChartFrame& frame, std::chrono::nanoseconds total);

}  // namespace qorv
