// One duplicate group of many copies in the real main window: the time from the search's end (its
// report becoming the Duplicates results) to the first frame that shows them, the memory the window
// takes for them, and the frames of a tick, of "All but one", and of scrolling through the copies.
// Each size runs in a fresh process: COPIES empty files in 20 folders are scanned, then a report of one
// group of them all (4,800 bytes each, as the search would give it) is handed to the Duplicates mode.
//   xvfb-run -a -s "-screen 0 1280x900x24" build/bench/bench_dupes_window [COPIES ...]
// Default sizes: 2, 10001 and 100000 copies. Lines: "label wall_ms cpu_ms", and "memory +N MiB"
// (resident size after the results are drawn, less before).
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <cstdio>
#include <fstream>
#include <string>

#include "gui/app/dupes/mode_state.h"
#include "gui/app/state.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/shell.h"
#include "frame_meter.h"
#include "support/quick_items.h"

using namespace qorv;

namespace {

constexpr int FOLDERS = 20;

double rss_mib() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            in >> kib;
            return kib / 1024;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

class Child {
public:
    explicit Child(int copies) : copies_(copies) {
        for (int i = 0; i < copies; ++i) {
            const QString dir = tmp_.filePath(QStringLiteral("scan/d%1").arg(i % FOLDERS));
            if (i < FOLDERS) QDir().mkpath(dir);
            QFile f(QStringLiteral("%1/copy%2.bin").arg(dir).arg(i));
            if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write the fixture");
        }
        qputenv("QORV_CONFIG", QFile::encodeName(tmp_.filePath("absent.toml")));
        Prefs prefs;
        prefs.language = "en";
        prefs.appearance = Appearance::Light;
        shell_ = std::make_unique<Shell>(ShellOptions{prefs, QFile::encodeName(tmp_.filePath("scan")).toStdString(), &appearance_});
        if (shell_->open_main_window()) qFatal("no window");
        if (!QTest::qWaitForWindowExposed(w())) qFatal("window not exposed");
        if (!QTest::qWaitFor([&] { return shell_->view()->phase_kind() == AppView::PhaseKind::Ready; }, 120000))
            qFatal("the scan did not end");
        meter_ = std::make_unique<bench::FrameMeter>(w());
        shell_->view()->set_mode(Mode::Dupes);
        settle();
    }

    int run() {
        Ready& ready = *ready_of(shell_->view()->phase());
        const Tree& tree = *ready.scan.tree;
        DupeReport report;
        FileGroup group;
        group.size = 4800;
        group.disk_size = 8192;
        for (NodeId n = 0; n < tree.size(); ++n)
            if (tree.node(n).node_kind() == Kind::File) group.members.push_back({n, CopyClass::Standalone});
        if (int(group.members.size()) != copies_) qFatal("scanned %zu files", group.members.size());
        report.files.push_back(std::move(group));
        const double before = rss_mib();
        measure("results shown", [&] {
            ready.modes.state<DupeState>() = DupeResults::from_report(std::move(report), {}, tree, 0.9, 0);
            ready.refresh_marks();
            shell_->view()->repaint();
        }, "keep-0");
        settle();
        std::printf("memory +%.1f MiB\n", rss_mib() - before);
        const auto& r = std::get<DupeResults>(ready.modes.state<DupeState>());
        const NodeId first = r.report.files[0].members[0].node;
        measure("tick one copy", [&] { click(QStringLiteral("m-%1").arg(first)); });
        measure("all but one", [&] { click(QStringLiteral("keep-0")); });
        QQuickItem* list = testing::find_visible(w()->contentItem(), QStringLiteral("dupes-list"));
        if (!list) qFatal("no list");
        // A page down at a time, ten times, then to the end.
        for (int i = 0; i < 10; ++i)
            measure("scroll a page", [&] { list->setProperty("contentY", list->property("contentY").toDouble() + list->height()); });
        measure("scroll to the end", [&] { QMetaObject::invokeMethod(list, "positionViewAtEnd"); });
        std::printf("memory at the end +%.1f MiB\n", rss_mib() - before);
        return 0;
    }

private:
    QQuickWindow* w() { return shell_->window(); }
    void click(const QString& name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QQuickItem* it = testing::find_visible(w()->contentItem(), name);
        if (!it) qFatal("no %s", qPrintable(name));
        QTest::mouseClick(w(), Qt::LeftButton, {}, it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint());
    }
    static constexpr int QUIET_MS = 200;
    void settle() { meter_->settle(QUIET_MS); }
    template <class Action>
    void measure(const char* label, Action action, const char* shown = nullptr) {
        const auto [wall, cpu] = meter_->measure(label, action, QUIET_MS, 600000);
        if (shown && !testing::find_visible(w()->contentItem(), QString::fromLatin1(shown)))
            qFatal("%s not shown after %s", shown, label);
        std::printf("%s %.1f %.1f\n", label, wall, cpu);
        std::fflush(stdout);
    }

    int copies_;
    QTemporaryDir tmp_;
    FixedAppearance appearance_{SystemAppearance::Scheme::NoPreference};
    // Before the shell: the window's last frames still reach the meter while the shell goes.
    std::unique_ptr<bench::FrameMeter> meter_;
    std::unique_ptr<Shell> shell_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && QByteArray(argv[1]) == "--child") {
        QGuiApplication app(argc, argv);
        Child child(std::atoi(argv[2]));
        return child.run();
    }
    QStringList sizes;
    for (int i = 1; i < argc; ++i) sizes << QString::fromLocal8Bit(argv[i]);
    if (sizes.isEmpty()) sizes = {"2", "10001", "100000"};
    for (const QString& n : sizes) {
        std::printf("== %s copies\n", qPrintable(n));
        std::fflush(stdout);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--child"), n});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) std::printf("run failed\n");
    }
    return 0;
}
