// A zoom near the root in the real main window: the time from a click on the largest folder of the
// first ring (zoom in) and on the centre (zoom out) to the first frame swapped after it, in the
// Structure colouring and in the File type colouring, and the scan time the status line shows.
//   xvfb-run -a -s "-screen 0 1280x900x24" build/bench/bench_zoom_window FOLDER [PAIRS]
// Lines: "scanned in SECONDS", then per click "zoom in|zoom out [file type] WALL_MS CPU_MS".
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <cstdio>
#include <cstdlib>

#include "frame_meter.h"
#include "gui/app/state.h"
#include "gui/app/storage/nav.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/shell.h"
#include "gui/storage/storage_view.h"
#include "storage_support.h"
#include "gui/app/storage/mode_state.h"

using namespace qorv;

namespace {

constexpr int QUIET_MS = 200;
constexpr int TIMEOUT_MS = 600000;

class Zoom {
public:
    explicit Zoom(const std::string& folder) {
        qputenv("QORV_CONFIG", QFile::encodeName(tmp_.filePath("absent.toml")));
        Prefs prefs;
        prefs.language = "en";
        prefs.appearance = Appearance::Light;
        shell_ = std::make_unique<Shell>(ShellOptions{prefs, folder, &appearance_});
        if (shell_->open_main_window()) qFatal("no window");
        if (!QTest::qWaitForWindowExposed(w())) qFatal("window not exposed");
        meter_ = std::make_unique<bench::FrameMeter>(w());
        if (!QTest::qWaitFor([&] { return shell_->view()->phase_kind() == AppView::PhaseKind::Ready; }, TIMEOUT_MS))
            qFatal("the scan did not end");
        std::printf("scanned in %.3f\n", std::chrono::duration<double>(ready().scan.elapsed).count());
        std::fflush(stdout);
    }

    int run(int pairs) {
        for (const bool file_type : {false, true}) {
            set_color_mode(ready(), file_type ? ColorMode::FileType : ColorMode::Structure);
            shell_->view()->repaint();
            const char* in = file_type ? "zoom in file type" : "zoom in";
            const char* out = file_type ? "zoom out file type" : "zoom out";
            for (int i = 0; i < pairs; ++i) {
                const NodeId target = largest_first_ring();
                measure(in, [&] { QTest::mouseClick(w(), Qt::LeftButton, {}, segment(target)); });
                if (ready().place.focus != target) qFatal("the click did not zoom in");
                measure(out, [&] { QTest::mouseClick(w(), Qt::LeftButton, {}, segment(ready().place.focus)); });
                if (ready().place.focus != ready().place.root) qFatal("the click did not zoom out");
            }
        }
        return 0;
    }

private:
    QQuickWindow* w() { return shell_->window(); }
    Ready& ready() { return *ready_of(shell_->view()->phase()); }
    const ChartCaches& caches() { return shell_->view()->mode_view<StorageView>()->host()->caches(); }

    NodeId largest_first_ring() {
        const Ready& r = ready();
        const Tree& t = *r.scan.tree;
        NodeId best = NO_NODE;
        for (const layout::Arc& a : chart_of(r).arcs)
            if (a.target == HIT_NODE && a.ring == 1 && can_zoom_into(r, a.node) &&
                (best == NO_NODE || t.node(a.node).disk_bytes > t.node(best).disk_bytes))
                best = a.node;
        if (best == NO_NODE) qFatal("no folder to zoom into");
        return best;
    }

    // The window point in the middle of the node's segment (the centre for ring 0), once the chart
    // has been laid out for the current generation.
    QPoint segment(NodeId node) {
        const Ready& r = ready();
        if (!QTest::qWaitFor([&] { return caches().paths.key && caches().paths.key->generation == chart_of(r).generation; },
                             TIMEOUT_MS))
            qFatal("the chart was not laid out");
        if (auto p = storagetest::segment_point(r, caches().bounds, node)) return *p;
        qFatal("no segment for %u", node);
    }

    template <class Action>
    void measure(const char* label, Action action) {
        const auto [wall, cpu] = meter_->measure(label, action, QUIET_MS, TIMEOUT_MS);
        std::printf("%s %.1f %.1f\n", label, wall, cpu);
        std::fflush(stdout);
    }

    QTemporaryDir tmp_;
    FixedAppearance appearance_{SystemAppearance::Scheme::NoPreference};
    // Before the shell: the window's last frames still reach the meter while the shell goes.
    std::unique_ptr<bench::FrameMeter> meter_;
    std::unique_ptr<Shell> shell_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [PAIRS]\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    // The scene graph the program itself would take here (QORV_RENDERER picks one).
    choose_scene_graph();
    Zoom zoom(QFile::encodeName(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()).toStdString());
    return zoom.run(argc > 2 ? std::atoi(argv[2]) : 5);
}
