// The chart item on screen: pixels of both charts in both themes, hover and zoom by real pointer
// events, and the profile lines. Runs under Xvfb with OpenGL and again with the software scene graph.
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QtTest/QtTest>
#include <cmath>
#include <regex>

#include "gui/app/storage/chart_mesh.h"
#include "gui/app/storage/mode_state.h"
#include "gui/app/storage/nav.h"
#include "gui/app/storage/chart.h"
#include "gui/storage/chart_canvas.h"
#include "storage_support.h"

using namespace qorv;
using namespace qorv::storagetest;
namespace tb = qorv::testing;

namespace {

constexpr uint64_t MiB = 1 << 20;
constexpr int SIDE = 400;  // chart item, square: R = 188, hole 37.6

// docs (3 MiB: a.pdf 2, b.txt 1), music (2 MiB: one.mp3), photo.jpg 1 MiB, empty/.
Tree fixture() {
    return tb::build_tree({tb::dir("/scan", {
                                             tb::dir("docs", {tb::file("a.pdf", 2 * MiB), tb::file("b.txt", MiB)}),
                                             tb::dir("music", {tb::file("one.mp3", 2 * MiB)}),
                                             tb::file("photo.jpg", MiB),
                                             tb::dir("empty"),
                                         })});
}

QColor expected(const chart::Hsla& c) {
    chart::Rgba8 b = chart::to_rgba8(c);
    return QColor(b.r, b.g, b.b);
}

bool close_to(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(QColor c) { return QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

// The point in the middle of an arc's band and angle, in item coordinates.
QPointF middle_of(const layout::Arc& a, uint32_t max_ring) {
    chart::Radii r = chart::radii(ChartBounds{0, 0, SIDE, SIDE}, max_ring);
    chart::Band band = chart::ring_band(r, a.ring);
    const float radius = a.ring == 0 ? 0 : (band.inner + band.outer) / 2;
    const float angle = (a.start + a.end) / 2;
    return QPointF(r.cx + radius * std::sin(angle), r.cy - radius * std::cos(angle));
}

const layout::Arc& arc_of(const Ready& r, NodeId node) {
    for (const auto& a : chart_of(r).arcs)
        if (a.target == HIT_NODE && a.node == node) return a;
    qFatal("no arc for node %u", node);
}

NodeId child_named(const Tree& t, NodeId parent, std::string_view name) {
    for (NodeId c : t.children(parent))
        if (t.name(c) == name) return c;
    qFatal("no child %s", std::string(name).c_str());
}

}  // namespace

class ChartItemTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> window_;
    ChartCanvas* canvas_ = nullptr;
    TestHost* host_ = nullptr;
    StorageHost* chart_ = nullptr;  // the chart's own, over host_

    QImage grab() {
        // A frame after the latest change has been rendered and swapped.
        QTest::qWait(50);
        return window_->grabWindow();
    }
    QColor pixel(QPointF p) { return grab().pixelColor(p.toPoint()); }

    // Shows the tree and waits until the chart has laid it out once: the hit test uses the bounds
    // and tiles of the last frame.
    Ready& show(Tree tree, ViewMode mode = ViewMode::Sunburst) {
        // The pointer leaves, so no hover is synthesised over the new chart.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window_.get(), &leave);
        Ready& r = host_->show(std::move(tree));
        set_view_mode(r, mode);
        host_->repaint();
        const ChartCaches& c = chart_->caches();
        if (mode == ViewMode::Treemap) {
            [&] { QTRY_VERIFY_WITH_TIMEOUT(c.tiles.key && c.tiles.key->generation == chart_of(r).generation, 10000); }();
        } else {
            [&] { QTRY_VERIFY_WITH_TIMEOUT(c.paths.key && c.paths.key->generation == chart_of(r).generation, 10000); }();
        }
        return r;
    }

    layout::Tile tile_of(NodeId node) {
        for (const auto& t : chart_->caches().tiles.tiles)
            if (t.target == HIT_NODE && t.node == node) return t;
        qFatal("no tile for node %u", node);
    }

    void wait_for_color(QPointF p, QColor want) {
        QColor got;
        for (int i = 0; i < 100; ++i) {
            got = pixel(p);
            if (close_to(got, want)) return;
            QTest::qWait(50);
        }
        QFAIL(qPrintable(QStringLiteral("pixel at (%1, %2) is %3, wanted %4")
                             .arg(p.x()).arg(p.y()).arg(describe(got), describe(want))));
    }

private Q_SLOTS:
    void init() {
        window_ = std::make_unique<QQuickWindow>();
        window_->setColor(Qt::white);
        window_->resize(SIDE, SIDE);
        host_ = new TestHost;
        host_->setParent(window_.get());
        chart_ = new StorageHost(host_, window_.get());
        canvas_ = new ChartCanvas(window_->contentItem());
        canvas_->setSize(QSizeF(SIDE, SIDE));
        canvas_->set_host(chart_);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() {
        window_.reset();
        canvas_ = nullptr;
        host_ = nullptr;
        chart_ = nullptr;
    }

    void renders_on_the_path_of_the_backend() {
        host_->show(fixture());
        QTRY_COMPARE_WITH_TIMEOUT(canvas_->software(), software_backend(), 10000);
    }

    void sunburst_pixels_follow_the_colour_rule_in_both_themes() {
        for (bool dark : {false, true}) {
            window_->setColor(dark ? Qt::black : Qt::white);
            canvas_->set_dark(dark);
            Ready& r = show(fixture());
            const Tree& t = *r.scan.tree;
            const uint32_t m = chart::max_ring(chart_of(r).arcs);
            // Centre disk, a folder segment and a file segment.
            wait_for_color(QPointF(SIDE / 2.0, SIDE / 2.0), expected(chart::segment_color(
                                                                t, Hit::from(chart_of(r).arcs[0]), chart_of(r).color_mode, dark, false, 0, {})));
            for (std::string_view name : {"docs", "photo.jpg"}) {
                const layout::Arc& a = arc_of(r, child_named(t, r.place.root, name));
                wait_for_color(middle_of(a, m), expected(chart::segment_color(t, Hit::from(a), chart_of(r).color_mode, dark,
                                                                              false, chart::arc_hue(a), {})));
            }
            // Beyond the outer radius the window shows.
            wait_for_color(QPointF(3, 3), dark ? QColor(Qt::black) : QColor(Qt::white));
        }
    }

    void hover_highlights_and_a_click_zooms_in_and_out() {
        Ready& r = show(fixture());
        const Tree& t = *r.scan.tree;
        const NodeId docs = child_named(t, r.place.root, "docs");
        const layout::Arc docs_arc = arc_of(r, docs);
        const QPointF at = middle_of(docs_arc, chart::max_ring(chart_of(r).arcs));
        QTest::mouseMove(window_.get(), at.toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(chart_of(r).hover.is_node(docs), 10000);
        QVERIFY(chart_of(r).pointer.has_value());
        wait_for_color(at, expected(chart::segment_color(t, Hit::from(docs_arc), chart_of(r).color_mode, false, true,
                                                         chart::arc_hue(docs_arc), {})));

        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, at.toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(r.place.focus, docs, 10000);
        // A zoom relays out and forgets the hover; it comes back with the next move, not by itself.
        QTest::qWait(300);
        QVERIFY(chart_of(r).hover.empty());
        // The centre now stands for docs; a click there goes back up.
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(SIDE / 2, SIDE / 2));
        QTRY_COMPARE_WITH_TIMEOUT(r.place.focus, r.place.root, 10000);
        // At the chart root the centre does nothing, and a click on a file changes nothing either.
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(SIDE / 2, SIDE / 2));
        const layout::Arc& photo = arc_of(r, child_named(t, r.place.root, "photo.jpg"));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, middle_of(photo, chart::max_ring(chart_of(r).arcs)).toPoint());
        QTest::qWait(100);
        QCOMPARE(r.place.focus, r.place.root);

        // Leaving the window empties the hover.
        QTest::mouseMove(window_.get(), at.toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(!chart_of(r).hover.empty(), 10000);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window_.get(), &leave);
        QTRY_VERIFY_WITH_TIMEOUT(chart_of(r).hover.empty(), 10000);
    }

    void treemap_pixels_and_outline() {
        for (bool dark : {false, true}) {
            window_->setColor(dark ? Qt::black : Qt::white);
            canvas_->set_dark(dark);
            Ready& r = show(fixture(), ViewMode::Treemap);
            const Tree& t = *r.scan.tree;
            const NodeId photo = child_named(t, r.place.root, "photo.jpg");
            const layout::Tile photo_tile = tile_of(photo);
            const layout::Tile* tile = &photo_tile;
            // Below the label line, inside the tile.
            const QPointF inside(tile->rect.x + tile->rect.w / 2, tile->rect.y + tile->rect.h * 0.75);
            const chart::Hsla plain =
                chart::segment_color(t, Hit::from(*tile), chart_of(r).color_mode, dark, false, chart::tile_hue(*tile), {});
            wait_for_color(inside, expected(plain));

            // Hover: highlighted fill and a white frame on the tile's edge. (A move to where the
            // pointer already is would be dropped as no move.)
            QTest::mouseMove(window_.get(), QPoint(1, 1));
            QTest::mouseMove(window_.get(), inside.toPoint());
            QTRY_VERIFY_WITH_TIMEOUT(chart_of(r).hover.is_node(photo), 10000);
            const chart::Hsla lit =
                chart::segment_color(t, Hit::from(*tile), chart_of(r).color_mode, dark, true, chart::tile_hue(*tile), {});
            wait_for_color(inside, expected(lit));
            const chart::Rgb w = chart::to_rgb(lit);
            // The frame: 90 % white over the highlighted fill.
            const QColor frame(std::lround((0.9 + 0.1 * w.r) * 255), std::lround((0.9 + 0.1 * w.g) * 255),
                               std::lround((0.9 + 0.1 * w.b) * 255));
            wait_for_color(QPointF(tile->rect.x + tile->rect.w / 2, tile->rect.y + tile->rect.h - 1), frame);

            // The folder's title strip carries its name in a contrasting colour: some pixels differ from the fill.
            const layout::Tile docs_tile = tile_of(child_named(t, r.place.root, "docs"));
            const layout::Tile* folder = &docs_tile;
            QVERIFY(folder->has_header);
            const QColor fill = expected(
                chart::segment_color(t, Hit::from(*folder), chart_of(r).color_mode, dark, false, chart::tile_hue(*folder), {}));
            QImage img = grab();
            int text_pixels = 0;
            for (int x = int(folder->rect.x) + 4; x < int(folder->rect.x) + 40; ++x)
                for (int y = int(folder->rect.y) + 2; y < int(folder->rect.y) + 14; ++y)
                    if (!close_to(img.pixelColor(x, y), fill, 40)) ++text_pixels;
            QVERIFY2(text_pixels > 10, qPrintable(QString::number(text_pixels)));
        }
    }

    void treemap_click_zooms_into_a_folder() {
        Ready& r = show(fixture(), ViewMode::Treemap);
        const NodeId docs = child_named(*r.scan.tree, r.place.root, "docs");
        const layout::Tile x = tile_of(docs);
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(int(x.rect.x + x.rect.w / 2), int(x.rect.y + 4)));
        QTRY_COMPARE_WITH_TIMEOUT(r.place.focus, docs, 10000);
    }

    void profile_lines_name_the_painted_items_and_the_time() {
        StderrCapture err;
        host_->profiling = true;
        Ready& r = host_->show(fixture());
        const std::regex arcs(R"(paint: (\d+) arcs in [0-9.]+(ns|µs|ms|s)\n)");
        std::smatch m;
        std::string text;
        QTRY_VERIFY_WITH_TIMEOUT((text = err.text(), std::regex_search(text, m, arcs)), 10000);
        QCOMPARE(std::stoul(m[1].str()), chart_of(r).arcs.size());
        set_view_mode(r, ViewMode::Treemap);
        host_->repaint();
        const std::regex tiles(R"(paint: (\d+) tiles in [0-9.]+(ns|µs|ms|s)\n)");
        QTRY_VERIFY_WITH_TIMEOUT((text = err.text(), std::regex_search(text, m, tiles)), 10000);
        QCOMPARE(std::stoul(m[1].str()), chart_->caches().tiles.tiles.size());

        // Without profiling nothing is written.
        host_->profiling = false;
        const size_t before = err.text().size();
        set_view_mode(r, ViewMode::Sunburst);
        host_->repaint();
        QTest::qWait(300);
        QCOMPARE(err.text().size(), before);
    }
};

QTEST_MAIN(ChartItemTest)
#include "test_storage_chart_xvfb.moc"
