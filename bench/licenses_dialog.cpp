// The licences dialog in the real main window: the time from the click on "set-licenses" to the first
// frame that shows the dialog, in a fresh process each time (the first open of a process is the one a
// user waits for; it reads the embedded list), then the reopen, and the time from each keystroke in
// the search field to its frame. Wall and processor time (all threads) of each, medians over the
// runs, and the reading of the embedded document on its own. Run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x900x24" build/bench/bench_licenses_dialog [RUNS]
// and with QT_QUICK_BACKEND=software for the software scene graph.
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sys/resource.h>

#include "gui/app/settings/licenses.h"
#include "gui/shell/appearance.h"
#include "gui/settings/settings.h"
#include "gui/shell/shell.h"
#include "frame_meter.h"
#include "support/quick_items.h"

using namespace qorv;

namespace {

double children_cpu_s() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One process: the window, the settings dialog, then the measured steps, one "label wall_ms cpu_ms"
// line each on standard output.
class Child {
public:
    Child() {
        qputenv("QORV_CONFIG", QFile::encodeName(tmp_.filePath("absent.toml")));
        Prefs prefs;
        prefs.language = "en";
        prefs.appearance = Appearance::Light;
        shell_ = std::make_unique<Shell>(ShellOptions{prefs, std::nullopt, &appearance_});
        if (shell_->open_main_window()) qFatal("no window");
        if (!QTest::qWaitForWindowExposed(w())) qFatal("window not exposed");
        meter_ = std::make_unique<bench::FrameMeter>(w());
        settle();
    }

    int run() {
        settings::open(w());
        if (!wait_visible("set-licenses")) qFatal("no settings dialog");
        settle();
        open_licenses("open");
        if (!find("lic-search")) qFatal("no search field");
        // Typing, widening again, a query without matches, and clearing it.
        const std::pair<const char*, Qt::Key> keys[] = {
            {"key q", Qt::Key_Q},          {"key qt", Qt::Key_T},  {"key back to q", Qt::Key_Backspace},
            {"key back to all", Qt::Key_Backspace}, {"key m", Qt::Key_M}, {"key mi", Qt::Key_I},
            {"key mit", Qt::Key_T},        {"key mitz (none)", Qt::Key_Z}, {"key back to mit", Qt::Key_Backspace},
        };
        for (const auto& [label, key] : keys) measure(label, [&, key = key] { QTest::keyClick(w(), key); });
        QTest::keyClick(w(), Qt::Key_Escape);
        if (!QTest::qWaitFor([&] { return !find("lic-summary"); }, 10000)) qFatal("the dialog stays open");
        if (!find("set-licenses")) qFatal("the settings dialog closed with the licences");
        settle();
        open_licenses("reopen");
        return 0;
    }

private:
    QQuickWindow* w() { return shell_->window(); }
    QQuickItem* find(const char* name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return testing::find_visible(w()->contentItem(), QString::fromLatin1(name));
    }
    bool wait_visible(const char* name) {
        return QTest::qWaitFor([&] { return find(name) != nullptr; }, 20000);
    }
    QPoint centre(const char* name) {
        QQuickItem* it = find(name);
        if (!it) qFatal("no %s", name);
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    }
    // The press draws a frame of its own; the release opens the dialog, so only it is measured.
    void open_licenses(const char* label) {
        const QPoint at = centre("set-licenses");
        QTest::mousePress(w(), Qt::LeftButton, {}, at);
        measure(label, [&] { QTest::mouseRelease(w(), Qt::LeftButton, {}, at); }, "lic-summary");
    }
    static constexpr int QUIET_MS = 150;
    void settle() { meter_->settle(QUIET_MS); }
    template <class Action>
    void measure(const char* label, Action action, const char* shown = nullptr) {
        const auto [wall, cpu] = meter_->measure(label, action, QUIET_MS, 20000);
        if (shown && !find(shown)) qFatal("%s not shown after %s", shown, label);
        std::printf("%s %.3f %.3f\n", label, wall, cpu);
        std::fflush(stdout);
    }

    QTemporaryDir tmp_;
    FixedAppearance appearance_{SystemAppearance::Scheme::NoPreference};
    // Before the shell: the window's last frames still reach the meter while the shell goes.
    std::unique_ptr<bench::FrameMeter> meter_;
    std::unique_ptr<Shell> shell_;
};

struct Series {
    std::vector<double> wall, cpu;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void parse_alone() {
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        licenses::ReadResult r = licenses::read(licenses::embedded_document());
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (r.error) qFatal("licenses: %s", r.error->c_str());
        if (i == 0) {
            size_t chars = 0;
            for (const auto& t : r.value.texts) chars += t.text.size();
            std::printf("list: %zu packages, %zu texts, %zu bytes of text, document %zu bytes\n",
                        r.value.packages.size(), r.value.texts.size(), chars, licenses::embedded_document().size());
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("%-16s median %8.2f ms  (min %.2f, max %.2f)\n", "reading the list", times[times.size() / 2],
                times.front(), times.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--child") {
        QGuiApplication app(argc, argv);
        Child child;
        return child.run();
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    parse_alone();
    std::map<std::string, Series> series;
    std::vector<std::string> order;
    const double cpu_before = children_cpu_s();
    for (int r = 0; r < runs; ++r) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--child")});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) qFatal("run %d failed", r);
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() < 3) continue;
            const std::string label = (f.mid(0, f.size() - 2).join(' ')).toStdString();
            if (!series.count(label)) order.push_back(label);
            series[label].wall.push_back(f[f.size() - 2].toDouble());
            series[label].cpu.push_back(f[f.size() - 1].toDouble());
        }
    }
    std::printf("backend: %s, %d runs, %.1f CPU s in all\n", qEnvironmentVariable("QT_QUICK_BACKEND", "default").toUtf8().constData(),
                runs, children_cpu_s() - cpu_before);
    for (const std::string& label : order) {
        const Series& s = series[label];
        std::printf("%-20s wall median %7.2f ms (min %.2f, max %.2f)   cpu median %7.2f ms\n", label.c_str(),
                    median(s.wall), *std::min_element(s.wall.begin(), s.wall.end()),
                    *std::max_element(s.wall.begin(), s.wall.end()), median(s.cpu));
    }
    return 0;
}
