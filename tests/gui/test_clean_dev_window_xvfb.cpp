// The Clean up mode's Development tab in the real main window under Xvfb, on a fixture with a few
// projects in a temporary home: the tab bar, a search, a tick, the footer, the confirmation, the
// move to the trash and its notification; light, dark and German. With QORV_TEST_SHOTS set to a
// folder, the screens are saved there for a look.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/i18n.h"
#include "gui/app/storage/mode_state.h"
#include "gui/clean/dev_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/shell.h"
#include "gui/shell/notifications.h"
#include "qt_warnings.h"
#include "ready_support.h"
#include "storage_support.h"
#include "support/change_time.h"
#include "support/user_child.h"
#include "support/window_home.h"
#include "window_driver.h"

using namespace qorv;
using namespace qorv::storagetest;
using namespace qorv::windowtest;
using qorv::testing::find_visible;
using qorv::testing::id_of;

class DevWindowTest : public QObject, protected ShellDriver {
    Q_OBJECT

public:
    DevWindowTest() : ShellDriver("clean-window", SystemAppearance::Scheme::Light) {}

private:
    void shot(const QString& name) {
        const QByteArray dir = qgetenv("QORV_TEST_SHOTS");
        if (dir.isEmpty()) return;
        QTest::qWait(200);
        w()->grabWindow().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }

private Q_SLOTS:
    void initTestCase() {
        qttest::collect_warnings();
        QVERIFY(tmp_.set_up());
    }
    // An error of the window's own QML fails the case (QtTest keeps the messages to itself).
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/Qorvane/"))); }

    void search_tick_and_trash_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << "en" << false;
        QTest::newRow("dark") << "en" << true;
        QTest::newRow("german") << "de" << false;
    }

    void search_tick_and_trash() {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        const QString tag = QTest::currentDataTag();
        const QString root = tmp_.filePath("code-" + tag);
        int size = 300000;
        for (const char* p : {"web", "shop", "blog/site"}) {
            write_file(root + "/" + p + "/package.json", 10, 'q');
            write_file(root + "/" + p + "/node_modules/.package-lock.json", 50, 'q');
            write_file(root + "/" + p + "/node_modules/dep/index.js", size, 'q');
            size -= 80000;
        }
        write_file(root + "/tool/Cargo.toml", 10, 'q');
        write_file(root + "/tool/target/debug/tool", 120000, 'q');
        write_file(root + "/stray/node_modules/.package-lock.json", 50, 'q');  // no project file: unsafe
        write_file(root + "/stray/node_modules/x.js", 90000, 'q');
        write_file(root + "/notes.txt", 20000, 'q');

        appearance_.set(dark ? SystemAppearance::Scheme::Dark : SystemAppearance::Scheme::Light);
        Notifications::instance().clear();
        Prefs prefs;
        prefs.language = language.toStdString();
        prefs.developer = true;
        QVERIFY(open_scanned(root, prefs));

        click("mode-2");
        QTRY_COMPARE_WITH_TIMEOUT(view()->mode(), Mode::Clean, TIMEOUT_MS);
        QVERIFY(wait_item("clean-tab"));
        QVERIFY(wait_item("sys-tab"));
        shot(tag + "-0-system-tab");
        qorv::testing::wait_past_changes_so_far(tmp_.path().toStdString());
        click("clean-tab-1");
        QVERIFY(wait_item("clean-summary"));
        Ready& r = *ready_of(view()->phase());
        const auto& results = std::get<DevResults>(r.modes.state<DevState>());
        QCOMPARE(results.report.findings.size(), size_t(5));
        const NodeId web = id_of(*r.scan.tree, "web/node_modules"), stray = id_of(*r.scan.tree, "stray/node_modules");
        QVERIFY(!item(QStringLiteral("c-%1").arg(stray)));  // unsafe: hidden at first
        if (language == "en") {
            QCOMPARE(item("clean-selection")->property("text").toString(), QStringLiteral("0 folders selected · 0 B freed"));
            QVERIFY(item("clean-summary")->property("text").toString().startsWith(QStringLiteral("4 folders · ")));
        }
        QVERIFY(!item("clean-trash")->isEnabled());
        QVERIFY(!item("clean-clear")->isEnabled());
        shot(tag + "-1-results");

        click("clean-unsafe");
        QVERIFY(wait_item(QStringLiteral("labels-c-%1").arg(stray)));
        click(QStringLiteral("c-%1").arg(web));
        QTRY_VERIFY_WITH_TIMEOUT(results.selected.count(web), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(item("clean-trash")->isEnabled(), TIMEOUT_MS);
        if (language == "en")
            QVERIFY(item("clean-selection")->property("text").toString().startsWith(QStringLiteral("1 folder selected · ")));
        shot(tag + "-2-selected");

        click("clean-trash");
        QQuickItem* title = wait_item("clean-trash-title");
        QVERIFY(title);
        if (language == "en") QCOMPARE(title->property("text").toString(), QStringLiteral("Move 1 folder to the Trash?"));
        shot(tag + "-3-confirm");
        QSignalSpy finished(view()->mode_view<DevView>(), &DevView::trash_finished);
        click("clean-trash-ok");
        // The click ends by processing events: on a busy machine the run can finish and be applied
        // inside it, before a wait for the next signal would begin. Wait for the count instead.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TIMEOUT_MS);
        // Read at once: the success note goes by itself after a few seconds.
        QCOMPARE(Notifications::instance().notes().size(), size_t(1));
        QCOMPARE(Notifications::instance().notes()[0].kind, Notifications::Kind::Success);
        // The note stands above the footer, not over its line or buttons.
        QQuickItem* note = wait_item(QStringLiteral("note-%1").arg(Notifications::instance().notes()[0].id));
        QVERIFY(note);
        // (once the column has placed the new note: it starts at its top until the next polish)
        QTRY_VERIFY_WITH_TIMEOUT(scene_rect(note).bottom() <= scene_rect(item("clean-footer")).top(), TIMEOUT_MS);
        QVERIFY(!r.scan.tree->is_live(web));
        QVERIFY(!QFileInfo::exists(root + "/web/node_modules"));
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("c-%1").arg(web)), TIMEOUT_MS);
        shot(tag + "-4-done");

        // A folder rewritten after the search, its size kept, stays; the error note says why.
        const NodeId shop = id_of(*r.scan.tree, "shop/node_modules");
        click(QStringLiteral("c-%1").arg(shop));
        QTRY_VERIFY_WITH_TIMEOUT(results.selected.count(shop), TIMEOUT_MS);
        write_file(root + "/shop/node_modules/dep/index.js", 220000, 'r');
        QTRY_VERIFY_WITH_TIMEOUT(item("clean-trash")->isEnabled(), TIMEOUT_MS);
        click("clean-trash");
        QVERIFY(wait_item("clean-trash-title"));
        click("clean-trash-ok");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, TIMEOUT_MS);
        const Notifications::Note refused = Notifications::instance().notes().back();
        QCOMPARE(refused.kind, Notifications::Kind::Error);
        QCOMPARE(refused.text, language == "en" ? QStringLiteral("1 folder skipped: Changed since the search (node_modules)")
                                                : QStringLiteral("1 Ordner übersprungen: Seit der Suche verändert (node_modules)"));
        QVERIFY(wait_item(QStringLiteral("note-%1").arg(refused.id)));
        QVERIFY(QFileInfo::exists(root + "/shop/node_modules/dep/index.js"));
        QVERIFY(r.scan.tree->is_live(shop));
        shot(tag + "-5-refused");

        // A folder a program runs in stays; the note names the program.
        click(QStringLiteral("c-%1").arg(shop));
        QTRY_VERIFY_WITH_TIMEOUT(!results.selected.count(shop), TIMEOUT_MS);
        const NodeId blog = id_of(*r.scan.tree, "blog/site/node_modules");
        click(QStringLiteral("c-%1").arg(blog));
        QTRY_VERIFY_WITH_TIMEOUT(results.selected.count(blog), TIMEOUT_MS);
        {
            const std::string cwd = (root + "/blog/site/node_modules/dep").toStdString();
            qorv::testing::UserChild server("qorv-devserver", [cwd] { (void)::chdir(cwd.c_str()); });
            QTRY_VERIFY_WITH_TIMEOUT(item("clean-trash")->isEnabled(), TIMEOUT_MS);
            click("clean-trash");
            QVERIFY(wait_item("clean-trash-title"));
            click("clean-trash-ok");
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, TIMEOUT_MS);
        }
        const Notifications::Note in_use = Notifications::instance().notes().back();
        QCOMPARE(in_use.kind, Notifications::Kind::Error);
        QCOMPARE(in_use.text, language == "en"
                                  ? QStringLiteral("1 folder skipped: in use by qorv-devserver (node_modules)")
                                  : QStringLiteral("1 Ordner übersprungen: in Gebrauch durch qorv-devserver (node_modules)"));
        QVERIFY(QFileInfo::exists(root + "/blog/site/node_modules/dep/index.js"));
        QVERIFY(r.scan.tree->is_live(blog));

        // "In chart": the storage view with the findings colouring.
        click(QStringLiteral("chart-c-%1").arg(shop));
        QTRY_COMPARE_WITH_TIMEOUT(view()->mode(), Mode::Storage, TIMEOUT_MS);
        QCOMPARE(chart_of(r).color_mode, ColorMode::Findings);
        shot(tag + "-6-chart");
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
        shell_.reset();
    }

    // The group cards are one Tab stop, followed by the footer's actions; Up and Down go between the
    // cards, Left and Right between a card's controls.
    void the_cards_are_one_tab_stop() {
        const QString root = tmp_.filePath("stops");
        for (int p = 0; p < 8; ++p) {
            const QString project = QStringLiteral("%1/p%2").arg(root).arg(p);
            write_file(project + "/package.json", 10, 'q');
            write_file(project + "/node_modules/.package-lock.json", 50, 'q');
            write_file(project + "/node_modules/dep/index.js", 100000 + 4096 * p, 'q');
        }
        Prefs prefs;
        prefs.developer = true;
        QVERIFY(open_scanned(root, prefs));
        click("mode-2");
        QVERIFY(wait_item("clean-tab"));
        qorv::testing::wait_past_changes_so_far(tmp_.path().toStdString());
        click("clean-tab-1");
        QVERIFY(wait_item("clean-summary"));
        QQuickItem* list = wait_item("clean-list");
        QTRY_VERIFY_WITH_TIMEOUT(row_at(list, 1), TIMEOUT_MS);
        auto focused = [&] { return w()->activeFocusItem() ? w()->activeFocusItem()->objectName() : QString(); };
        // Tab from the tab bar into the list: its stop is the first row's first control.
        for (int n = 0; n < 30 && row_index(list, w()->activeFocusItem()) < 0; ++n) {
            QTest::keyClick(w(), Qt::Key_Tab);
            QTest::qWait(50);
        }
        QCOMPARE(row_index(list, w()->activeFocusItem()), 0);
        const QString box = focused();
        QVERIFY2(box.startsWith("c-"), qPrintable(box));
        check_one_tab_stop("clean-list", "clean-select-safe");
        QTest::keyClick(w(), Qt::Key_Right);
        QCOMPARE(focused(), "chart-" + box);
        check_one_tab_stop("clean-list", "clean-select-safe");
        QTest::keyClick(w(), Qt::Key_Down);
        QTRY_COMPARE_WITH_TIMEOUT(row_index(list, w()->activeFocusItem()), 1, TIMEOUT_MS);
        const QString next = focused();
        QVERIFY2(next.startsWith("c-") && next != box, qPrintable(next));
        QTest::keyClick(w(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(item(next)->property("checked").toBool(), TIMEOUT_MS);
        check_one_tab_stop("clean-list", "clean-select-safe");
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
        shell_.reset();
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    DevWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_clean_dev_window_xvfb.moc"
