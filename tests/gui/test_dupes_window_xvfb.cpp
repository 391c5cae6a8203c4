// The Duplicates mode in the real main window under Xvfb: a search on a fixture folder, a tick on
// one copy, the footer's total, and the chart's findings colouring after "In chart", read from the
// window's pixels and its profile lines; the comparison of a similar pair as drawn.
#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include "gui/app/dupes/mode_state.h"
#include "gui/app/storage/chart.h"
#include "gui/app/i18n.h"
#include "gui/app/storage/mode_state.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/shell.h"
#include "gui/shell/app_view_host.h"
#include "gui/storage/storage_view.h"
#include "qt_warnings.h"
#include "storage_support.h"
#include "support/window_home.h"
#include "window_driver.h"

using namespace qorv;
using namespace qorv::storagetest;
using namespace qorv::windowtest;
using qorv::testing::find_visible;
using qorv::testing::find_visible_text;

class DupesWindowTest : public QObject, protected ShellDriver {
    Q_OBJECT

public:
    DupesWindowTest() : ShellDriver("dupes-window") {}

private Q_SLOTS:
    void initTestCase() {
        qttest::collect_warnings();
        QVERIFY(tmp_.set_up());
    }

    void search_tick_footer_and_chart_colouring() {
        const QString root = tmp_.filePath("scan");
        write_file(root + "/photos/beach.jpg", 3 * MiB, 'a');
        write_file(root + "/backup/beach.jpg", 3 * MiB, 'a');
        write_file(root + "/other.bin", 2 * MiB, 'b');
        StderrCapture err;
        qputenv("QORV_PROFILE", "1");
        QVERIFY(open_scanned(root, {}, [] { qunsetenv("QORV_PROFILE"); }));

        click("mode-1");
        QTRY_COMPARE_WITH_TIMEOUT(view()->mode(), Mode::Dupes, TIMEOUT_MS);
        click("dupes-start");
        QVERIFY(wait_item("keep-0"));
        Ready& r = *ready_of(view()->phase());
        const auto& results = std::get<DupeResults>(r.modes.state<DupeState>());
        QCOMPARE(results.report.files.size(), size_t(1));
        const FileGroup& g = results.report.files[0];
        const NodeId first = g.members[0].node, second = g.members[1].node;
        QCOMPARE(item("dupes-selection")->property("text").toString(), QStringLiteral("0 files selected · 0 B freed"));
        QVERIFY(!item("dupes-trash")->isEnabled());

        click(QStringLiteral("m-%1").arg(first));
        QTRY_COMPARE_WITH_TIMEOUT(item("dupes-selection")->property("text").toString(),
                                  QStringLiteral("1 file selected · 3.0 MiB freed"), TIMEOUT_MS);
        QVERIFY(item("dupes-trash")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("m-%1").arg(second))->isEnabled(), TIMEOUT_MS);

        // "In chart": the storage view in the findings colouring, the copy's segment in the
        // duplicate-file hue, painted again (a new profile line).
        const size_t painted = err.text().size();
        click(QStringLiteral("chart-m-%1").arg(first));
        QTRY_COMPARE_WITH_TIMEOUT(view()->mode(), Mode::Storage, TIMEOUT_MS);
        QCOMPARE(chart_of(r).color_mode, ColorMode::Findings);
        QTRY_VERIFY_WITH_TIMEOUT(err.text().find("paint: ", painted) != std::string::npos, TIMEOUT_MS);
        const ChartCaches& caches = view()->mode_view<StorageView>()->host()->caches();
        QTRY_VERIFY_WITH_TIMEOUT(caches.paths.key && caches.paths.key->generation == chart_of(r).generation, TIMEOUT_MS);
        const ChartBounds b = caches.bounds;
        const chart::Radii rr = chart::radii(b, chart::max_ring(chart_of(r).arcs));
        QPoint at;
        for (const auto& a : chart_of(r).arcs) {
            if (a.target != HIT_NODE || a.node != first) continue;
            const chart::Band band = chart::ring_band(rr, a.ring);
            const float radius = (band.inner + band.outer) / 2, angle = (a.start + a.end) / 2;
            at = QPointF(rr.cx + radius * std::sin(angle), rr.cy - radius * std::cos(angle)).toPoint();
        }
        QVERIFY(!at.isNull());
        QColor pixel;
        QTRY_VERIFY_WITH_TIMEOUT((pixel = w()->grabWindow().pixelColor(at)).hslSaturationF() > 0.5 &&
                                     std::abs(pixel.hslHueF() - 0.13) < 0.04,
                                 TIMEOUT_MS);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));

        // Back in the Duplicates mode the results and the tick are as they were.
        click("mode-1");
        QTRY_VERIFY_WITH_TIMEOUT(item("dupes-selection") != nullptr, TIMEOUT_MS);
        QCOMPARE(item("dupes-selection")->property("text").toString(), QStringLiteral("1 file selected · 3.0 MiB freed"));
    }

    // The comparison's texts reach the screen: header, identical files, loss lines, and a section
    // that opens with its rows and keeps the focus on its header.
    void comparison_as_drawn() {
        const QString root = tmp_.filePath("pair");
        for (const char* side : {"left", "right"})
            for (int i = 0; i < 6; ++i) write_varied(QStringLiteral("%1/%2/same%3.bin").arg(root, side).arg(i), 60000, char('a' + i));
        write_varied(root + "/left/extra1.bin", 30000, 'p');
        write_varied(root + "/left/extra2.bin", 20000, 'q');
        write_varied(root + "/left/diff.bin", 40000, 'r');
        write_varied(root + "/right/diff.bin", 50000, 's');
        write_varied(root + "/left/old/moved.bin", 25000, 't');
        write_varied(root + "/right/new/moved.bin", 25000, 't');
        QFile config(tmp_.filePath("pair.toml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[duplicates]\nmin_file_size = 4096\nmin_folder_size = 4096\nsimilarity = 0.5\n");
        config.close();
        const QByteArray was_config = qgetenv("QORV_CONFIG");
        qputenv("QORV_CONFIG", QFile::encodeName(config.fileName()));
        QVERIFY(open_scanned(root));
        click("mode-1");
        click("dupes-start");
        click("cmp-p-0");
        QVERIFY(wait_item("diff"));
        QVERIFY(text_of("compare-badge").endsWith(QStringLiteral("% similar")));
        QVERIFY(find_visible_text(w()->contentItem(), "left") && find_visible_text(w()->contentItem(), "right"));
        QCOMPARE(text_of("diff-same"), QStringLiteral("6 files identical"));
        QCOMPARE(text_of("loss-0"), QStringLiteral("Deleting A: 3 files (87.9 KiB) will be lost."));
        QCOMPARE(text_of("loss-1"), QStringLiteral("Deleting B: 1 file (48.8 KiB) will be lost."));
        const QString moved = QStringLiteral("old/moved.bin \u2192 new/moved.bin");
        QVERIFY(!find_visible_text(w()->contentItem(), moved));
        // The sections are laid out below the identical files before the click can find them.
        QTRY_VERIFY_WITH_TIMEOUT(scene_rect(item("sec-Moved")).top() > scene_rect(item("diff-same")).bottom(), TIMEOUT_MS);
        // A screen reader hears whether a section is open, as the rows below it show.
        auto section_state = [&] { return QAccessible::queryAccessibleInterface(item("sec-Moved"))->state(); };
        QVERIFY(section_state().expandable);
        QVERIFY(!section_state().expanded && section_state().collapsed);
        click("sec-Moved");
        QTRY_VERIFY_WITH_TIMEOUT(find_visible_text(w()->contentItem(), moved), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(item("sec-Moved") && item("sec-Moved")->hasActiveFocus(), TIMEOUT_MS);
        QVERIFY(section_state().expanded && !section_state().collapsed);
        click("compare-back");
        QVERIFY(wait_item("cmp-p-0"));
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
        qputenv("QORV_CONFIG", was_config);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    DupesWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dupes_window_xvfb.moc"
