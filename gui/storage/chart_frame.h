// One frame of the chart as the painter child draws it: shapes with their colours in the software
// fallback, and the treemap's labels in both render paths. Relative to the chart's top-left corner.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace qorv {

struct ChartLabel {
    QString text;
    QPointF origin;  // top-left of the 14 px line box
    QRectF clip;
    QColor color;
};

struct ChartFrame {
    enum class Kind : uint8_t { Sunburst, Treemap };
    Kind kind = Kind::Sunburst;
    bool software = false;  // the painter draws the shapes too

    // Sunburst, software only: outlines in arc order (none for a segment too thin to draw).
    std::vector<std::optional<QPainterPath>> paths;
    std::vector<QColor> path_colors;
    // Treemap: tiles below the root in list order (software only) and the hover outline.
    std::vector<QRectF> rects;
    std::vector<QColor> rect_colors;
    std::optional<QRectF> outline;
    QColor outline_color;
    float outline_width = 0;
    std::vector<ChartLabel> labels;

    // The profile line: what was painted and how long the preparation took so far.
    bool profile = false;
    size_t count = 0;
    std::chrono::nanoseconds elapsed{0};
};

}  // namespace qorv
