// Paint time of the storage chart at the main window's size, as its profile lines report it: a
// sunburst of about 3,000 segments and the treemap of a folder of 100,000 files, each painted 50
// times after a new layout (outlines or tiles built anew) and 50 times after a hover change
// (colours only). Prints the median and the spread of each. Run it under Xvfb for OpenGL, and with
// QT_QUICK_BACKEND=software for the software fallback:
//   xvfb-run -a -s "-screen 0 1280x900x24" build/bench/bench_paint_chart
#include <QGuiApplication>
#include <QQuickWindow>
#include <QtTest/QtTest>
#include <algorithm>
#include <cstdio>
#include <random>
#include <regex>

#include "gui/app/storage/nav.h"
#include "gui/storage/chart_canvas.h"
#include "storage_support.h"
#include "gui/app/storage/mode_state.h"

using namespace qorv;
using namespace qorv::storagetest;
namespace tb = qorv::testing;

namespace {

constexpr int PAINTS = 50;

// Twelve folders of fifty narrow folders each, every one the top of a chain five folders deep: with
// the default half-degree minimum every folder keeps a segment of its own, about 3,000 in all,
// spread over all six rings. Sizes vary by a few percent so the segments are not all alike.
Tree sunburst_tree(std::mt19937& rng) {
    std::uniform_int_distribution<uint64_t> jitter(95, 105);
    std::vector<tb::Entry> top;
    for (int i = 0; i < 12; ++i) {
        std::vector<tb::Entry> mid;
        for (int j = 0; j < 50; ++j) {
            const std::string name = "d" + std::to_string(i) + "." + std::to_string(j);
            tb::Entry chain = tb::file(name + ".dat", jitter(rng) * 10000);
            for (int depth = 0; depth < 4; ++depth) chain = tb::dir(name + "-" + std::to_string(depth), {std::move(chain)});
            mid.push_back(std::move(chain));
        }
        top.push_back(tb::dir("top" + std::to_string(i), std::move(mid)));
    }
    return tb::build_tree({tb::dir("/bench", std::move(top))});
}

Tree flat_tree(std::mt19937& rng) {
    std::uniform_real_distribution<double> log_size(10, 26);
    std::vector<tb::Entry> files;
    files.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        files.push_back(tb::file("f" + std::to_string(i), static_cast<uint64_t>(std::exp2(log_size(rng)))));
    return tb::build_tree({tb::dir("/flat", std::move(files))});
}

double to_ms(const std::string& value, const std::string& unit) {
    const double v = std::stod(value);
    if (unit == "ns") return v / 1e6;
    if (unit == "\xC2\xB5s") return v / 1e3;
    if (unit == "ms") return v;
    return v * 1e3;
}

struct Figures {
    double median = 0, low = 0, high = 0;
    size_t count = 0;
};

class Bench {
public:
    Bench() {
        window_.resize(1200, 820);
        canvas_ = new ChartCanvas(window_.contentItem());
        canvas_->setSize(QSizeF(1200, 820));
        host_.profiling = true;
        canvas_->set_host(&chart_);
        window_.show();
        if (!QTest::qWaitForWindowExposed(&window_)) qFatal("no window");
    }

    // Paints PAINTS frames, each after `change`, and reads their profile lines.
    template <class Change>
    Figures run(const char* label, Change change) {
        std::vector<double> times;
        const std::regex line(R"(paint: (\d+) (arcs|tiles) in ([0-9.]+)(ns|µs|ms|s)\n)");
        size_t count = 0;
        for (int i = 0; i < PAINTS + 1; ++i) {
            const size_t seen = err_.text().size();
            change(i);
            host_.repaint();
            std::string fresh;
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 20000) {
                QTest::qWait(1);
                fresh = err_.text().substr(seen);
                if (fresh.find('\n') != std::string::npos) break;
            }
            std::smatch m;
            if (!std::regex_search(fresh, m, line)) qFatal("no profile line for %s", label);
            count = std::stoul(m[1].str());
            if (i > 0) times.push_back(to_ms(m[3].str(), m[4].str()));  // the first paint warms up
        }
        std::sort(times.begin(), times.end());
        return Figures{times[times.size() / 2], times.front(), times.back(), count};
    }

    TestHost& host() { return host_; }
    StorageHost& chart() { return chart_; }
    ChartCanvas* canvas() { return canvas_; }

private:
    StderrCapture err_;
    QQuickWindow window_;
    TestHost host_;
    StorageHost chart_{&host_, nullptr};  // the chart's own, over host_
    ChartCanvas* canvas_ = nullptr;
};

void report(const char* what, const Figures& f, const char* unit) {
    std::printf("%-34s %6zu %s  median %8.3f ms  (min %.3f, max %.3f)\n", what, f.count, unit, f.median, f.low, f.high);
}

}  // namespace

// Standard error carries the profile lines; everything else goes to standard output.
void to_stdout(QtMsgType, const QMessageLogContext&, const QString& msg) {
    std::printf("%s\n", qPrintable(msg));
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    qInstallMessageHandler(to_stdout);
    QGuiApplication app(argc, argv);
    std::mt19937 rng(20261215);
    Bench bench;
    std::printf("backend: %s\n", bench.canvas()->window()->rendererInterface()->graphicsApi() ==
                                         QSGRendererInterface::Software
                                     ? "software"
                                     : "scene graph (OpenGL)");

    Ready& sun = bench.host().show(sunburst_tree(rng));
    const Figures sun_layout = bench.run("sunburst layout", [&](int) { sun.relayout(); });
    const Figures sun_hover = bench.run("sunburst hover", [&](int i) {
        const auto& a = chart_of(sun).arcs[1 + static_cast<size_t>(i) % (chart_of(sun).arcs.size() - 1)];
        chart_of(sun).hover = Hit::from(a);
    });

    Ready& flat = bench.host().show(flat_tree(rng));
    set_view_mode(flat, ViewMode::Treemap);
    const Figures tree_layout = bench.run("treemap layout", [&](int) { flat.relayout(); });
    const Figures tree_hover = bench.run("treemap hover", [&](int i) {
        const auto& tiles = bench.chart().caches().tiles.tiles;
        chart_of(flat).hover = Hit::from(tiles[1 + static_cast<size_t>(i) % (tiles.size() - 1)]);
    });

    report("sunburst, new outlines", sun_layout, "arcs ");
    report("sunburst, recoloured (hover)", sun_hover, "arcs ");
    report("treemap 100k files, new tiles", tree_layout, "tiles");
    report("treemap 100k files, hover", tree_hover, "tiles");
    return 0;
}
