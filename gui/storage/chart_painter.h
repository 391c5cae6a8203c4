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

// Writes the profile line of a painted frame when profiling is on.
void print_paint_profile(const ChartFrame& frame, std::chrono::nanoseconds total);

}  // namespace qorv
