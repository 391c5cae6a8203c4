// The chart's colours as QColors, for the storage views that hand them to Qt.
#pragma once

#include <QColor>

#include "gui/app/storage/chart_mesh.h"

namespace qorv {

// Through the same 8-bit conversion the chart's mesh uses, so a swatch matches its segment exactly.
inline QColor qcolor(const chart::Hsla& c) {
    const chart::Rgba8 b = chart::to_rgba8(c);
    return QColor(b.r, b.g, b.b, b.a);
}

}  // namespace qorv
