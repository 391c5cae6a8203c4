// A stand-in root view for the storage view's Qt tests: it holds a phase and answers like the real one.
#pragma once

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QtTest>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "gui/app/state.h"
#include "gui/app/storage/chart.h"
#include "gui/shell/app_view_host.h"
#include "gui/shell/notifications.h"
#include "gui/storage/storage_host.h"
#include "support/quick_items.h"
#include "support/stderr_capture.h"
#include "support/tree_builder.h"
#include "gui/app/storage/mode_state.h"

namespace qorv::storagetest {

using qorv::testing::StderrCapture;

// The window a storage view is shown in, without a root view.
class TestHost : public AppViewHost {
public:
    Phase phase{PhaseStart{}};
    bool profiling = false;
    Config configuration;
    Notifications notes{nullptr};
    int repaints = 0;

    Ready* ready() override { return ready_of(phase); }
    bool profile() const override { return profiling; }
    const Config& config() const override { return configuration; }
    std::optional<std::string> reload_config() override { return std::nullopt; }
    void repaint_window() override {
        ++repaints;
        Q_EMIT changed();
    }
    void repaint() { repaint_window(); }
    Notifications& notifications() override { return notes; }

    // A ready phase over the tree, as a finished full scan makes it.
    Ready& show(Tree tree, std::vector<std::string> roots = {"/scan"}) {
        phase = std::make_unique<Ready>(
            Ready::from_scan(std::make_shared<const Tree>(std::move(tree)), std::move(roots), std::chrono::seconds(1)));
        repaint();
        return *ready();
    }
};

inline QPoint centre_of(QQuickItem* it) {
    return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
}

// Whether the scene graph of this process renders in software (QT_QUICK_BACKEND=software).
inline bool software_backend() { return QQuickWindow::sceneGraphBackend() == QLatin1String("software"); }

// The window point in the middle of the node's sunburst segment (the centre for ring 0) in the chart laid
// out within `bounds`; none when the node has no segment of its own.
inline std::optional<QPoint> segment_point(const Ready& r, const ChartBounds& bounds, NodeId node) {
    const chart::Radii rr = chart::radii(bounds, chart::max_ring(chart_of(r).arcs));
    for (const auto& a : chart_of(r).arcs) {
        if (a.target != HIT_NODE || a.node != node) continue;
        const chart::Band band = chart::ring_band(rr, a.ring);
        const float radius = a.ring == 0 ? 0 : (band.inner + band.outer) / 2;
        const float angle = (a.start + a.end) / 2;
        return QPointF(rr.cx + radius * std::sin(angle), rr.cy - radius * std::cos(angle)).toPoint();
    }
    return std::nullopt;
}

}  // namespace qorv::storagetest
