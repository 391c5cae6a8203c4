// The real main window for the keyboard alone: Tab reads the storage view in order with one stop per
// list and per choice, the arrows choose within a choice, the lists move the focus with their view,
// Shift+F10 opens a context menu, Escape leaves the comparison, and after a change under it the focus
// is on a control that a sighted keyboard user can see. HOME and the configuration are temporary.
#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QtTest>
#include <functional>

#include "gui/app/dupes/mode_state.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/shell.h"
#include "qt_warnings.h"
#include "ready_support.h"
#include "storage_support.h"
#include "support/window_home.h"
#include "window_driver.h"

using namespace qorv;
using namespace qorv::storagetest;
using namespace qorv::windowtest;

class FocusWindowTest : public QObject, protected ShellDriver {
    Q_OBJECT

public:
    FocusWindowTest() : ShellDriver("focus-window", SystemAppearance::Scheme::Light) {}

private:
    DupeResults& dupes() { return std::get<DupeResults>(ready_of(view()->phase())->modes.state<DupeState>()); }
    DupesView* dupes_view() { return view()->mode_view<DupesView>(); }
    QQuickItem* focused() { return w()->activeFocusItem(); }
    QString focused_name() {
        QQuickItem* f = focused();
        return f ? f->objectName() : QStringLiteral("(none)");
    }
    // The focus is on `name`, and a ring shows it.
    bool ringed_on(const QString& name) {
        QQuickItem* f = focused();
        return f && f->objectName() == name && f->property("visualFocus").toBool();
    }
    static bool inside(const QQuickItem* it, const QString& outer) {
        for (; it; it = it->parentItem())
            if (it->objectName() == outer) return true;
        return false;
    }
    bool shown_in(QQuickItem* list, QQuickItem* it) {
        return it && scene_rect(list).contains(scene_rect(it).center());
    }
    QAccessible::State state(const QString& name) {
        QQuickItem* it = item(name);
        QAccessibleInterface* i = it ? QAccessible::queryAccessibleInterface(it) : nullptr;
        return i ? i->state() : QAccessible::State();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(w(), k, mods); }
    void write_config(const char* text) {
        QFile config(tmp_.filePath("focus.toml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(text);
        config.close();
        qputenv("QORV_CONFIG", QFile::encodeName(config.fileName()));
    }
    void open_fresh(const QString& root) {
        shell_.reset();
        QVERIFY(open_scanned(root));
        // Clean up measures this /tmp, not the real one.
        use_fake_tmp(view()->mode_view<SysView>(), tmp_.filePath("tmp"));
    }
    void search_duplicates() {
        click("mode-1");
        click("dupes-start");
        QTRY_VERIFY_WITH_TIMEOUT(dupes_view()->state() == DupesView::StateKind::Results, TIMEOUT_MS);
    }
    // The names of the Tab stops from the focus on, once round to it.
    QStringList tab_round() {
        QQuickItem* start = focused();
        QStringList out;
        for (int n = 0; n < 200; ++n) {
            key(Qt::Key_Tab);
            QQuickItem* f = focused();
            if (!f || f == start) break;
            out << f->objectName();
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase() {
        qttest::collect_warnings();
        QVERIFY(tmp_.set_up());
        write_config("[duplicates]\nmin_file_size = 4096\nmin_folder_size = 4096\nsimilarity = 0.7\n");
    }
    void init() { qttest::warnings->clear(); }
    void cleanup() { QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n"))); }

    // From the list, Tab goes round the screen as it reads: the toolbar, the chart bar, the chart,
    // then the list again. The list and every choice of segments are one stop each.
    void tab_reads_the_storage_view_in_order() {
        const QString root = tmp_.filePath("many");
        for (int k = 0; k < 60; ++k) write_file(QStringLiteral("%1/f%2.bin").arg(root).arg(k, 2, 10, QChar('0')), 4096 * (k + 1), 'm');
        write_file(root + "/sub/inner.bin", 4096, 's');
        open_fresh(root);
        QQuickItem* list = wait_item("list");
        QTRY_VERIFY_WITH_TIMEOUT(row_at(list, 0) && focused() == row_at(list, 0), TIMEOUT_MS);
        const QStringList round = tab_round();
        QStringList areas;
        for (const QString& name : round) {
            QQuickItem* it = item(name);
            const QString area = !it                         ? "?" + name
                                 : inside(it, "toolbar")     ? "toolbar"
                                 : inside(it, "chart-bar")   ? "chart-bar"
                                 : inside(it, "chart")       ? "chart"
                                 : inside(it, "list")        ? "list"
                                                             : "other " + name;
            if (areas.isEmpty() || areas.last() != area) areas << area;
        }
        QCOMPARE(areas, QStringList({"toolbar", "chart-bar", "chart"}));
        const auto stops = [&](const QString& prefix) { return round.filter(QRegularExpression("^" + prefix + "-\\d+$")).size(); };
        QCOMPARE(stops("mode"), 1);
        QCOMPARE(stops("view"), 1);
        QCOMPARE(round.filter(QRegularExpression("^row-")).size(), 0);
    }

    // A choice of segments takes the arrows, Home and End: they choose and the focus goes along; the
    // ends wrap. The chosen segment is the group's Tab stop.
    void choices_move_by_arrows() {
        QVERIFY(shell_);
        struct Step {
            Qt::Key key;
            int chosen;
        };
        struct Group {
            const char* name;
            int count;
            std::vector<Step> steps;
        };
        const Group groups[] = {
            {"view", 2, {{Qt::Key_Right, 1}, {Qt::Key_Right, 0}, {Qt::Key_Left, 1}, {Qt::Key_Up, 0}, {Qt::Key_End, 1}, {Qt::Key_Home, 0}}},
            {"mode", 3, {{Qt::Key_Down, 1}, {Qt::Key_Up, 0}}},
        };
        for (const Group& g : groups) {
            const QString first = QStringLiteral("%1-0").arg(g.name);
            QVERIFY(wait_item(first));
            item(first)->forceActiveFocus(Qt::TabFocusReason);
            for (const Step& s : g.steps) {
                key(s.key);
                const QString chosen = QStringLiteral("%1-%2").arg(g.name).arg(s.chosen);
                QTRY_VERIFY2_WITH_TIMEOUT(state(chosen).checked, qPrintable(chosen), TIMEOUT_MS);
                QTRY_VERIFY2_WITH_TIMEOUT(ringed_on(chosen), qPrintable(chosen + " focus on " + focused_name()), TIMEOUT_MS);
                for (int i = 0; i < g.count; ++i) {
                    QQuickItem* seg = item(QStringLiteral("%1-%2").arg(g.name).arg(i));
                    QCOMPARE(seg->activeFocusOnTab(), i == s.chosen);
                }
            }
        }
    }

    // Shift+F10 opens the context menu as the menu key does: on a row for that row, on the chart for
    // its focus.
    void shift_f10_opens_the_context_menu() {
        QVERIFY(shell_);
        QQuickItem* list = wait_item("list");
        QObject* menu = w()->findChild<QObject*>("storage-menu");
        QVERIFY(menu);
        for (QQuickItem* at : {row_at(list, 0), item("chart-canvas")}) {
            QVERIFY(at);
            at->forceActiveFocus(Qt::TabFocusReason);
            key(Qt::Key_F10, Qt::ShiftModifier);
            QTRY_VERIFY2_WITH_TIMEOUT(menu->property("opened").toBool(), qPrintable(at->objectName()), TIMEOUT_MS);
            key(Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!menu->property("visible").toBool(), TIMEOUT_MS);
        }
    }

    // An entry of the colouring menu chosen by the keys: the focus is back on the menu's button, with
    // its ring.
    void colouring_by_keys_keeps_the_ring() {
        QVERIFY(shell_);
        QVERIFY(wait_item("colors"));
        item("colors")->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        QObject* menu = w()->findChild<QObject*>("colors-menu");
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), TIMEOUT_MS);
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("visible").toBool(), TIMEOUT_MS);
        QTRY_VERIFY2_WITH_TIMEOUT(ringed_on("colors"), qPrintable(focused_name()), TIMEOUT_MS);
    }

    // Settings opened by Ctrl+, gives its first control the focus with a ring; a language chosen by
    // the arrows makes the texts again, and the focus stays on the chosen segment.
    void settings_focus_by_keys() {
        write_file(tmp_.filePath("small/a.bin"), 4096, 's');
        open_fresh(tmp_.filePath("small"));
        w()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w()));
        key(Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(wait_item("set-lang-0"));
        QTRY_VERIFY2_WITH_TIMEOUT(ringed_on("set-lang-2"), qPrintable(focused_name()), TIMEOUT_MS);  // English
        key(Qt::Key_Left);
        QTRY_COMPARE_WITH_TIMEOUT(text_of("settings-title"), QStringLiteral("Einstellungen"), TIMEOUT_MS);
        QTRY_VERIFY2_WITH_TIMEOUT(ringed_on("set-lang-1"), qPrintable(focused_name()), TIMEOUT_MS);
        key(Qt::Key_Right);
        QTRY_COMPARE_WITH_TIMEOUT(text_of("settings-title"), QStringLiteral("Settings"), TIMEOUT_MS);
        QTRY_VERIFY2_WITH_TIMEOUT(ringed_on("set-lang-2"), qPrintable(focused_name()), TIMEOUT_MS);
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!item("set-lang-0"), TIMEOUT_MS);
    }

    // Where a screen has nothing to focus, the focus is on its first action: another folder for a
    // scan with nothing in it, "Search again" for a search that found nothing.
    void an_empty_screen_focuses_its_first_action() {
        const QString root = tmp_.filePath("lonely");
        write_file(root + "/only.bin", 8192, 'o');
        struct Case {
            const char* what;
            QString root;
            std::function<void()> act;
            const char* expected;
        };
        const Case cases[] = {
            {"a file as the root", root + "/only.bin", [] {}, "root-chip"},
            {"a search that found nothing", root, [this] { search_duplicates(); }, "dupes-again"},
        };
        QStringList wrong;
        for (const Case& c : cases) {
            open_fresh(c.root);
            c.act();
            if (QTest::currentTestFailed()) return;
            if (!QTest::qWaitFor([&] { return focused_name() == QLatin1String(c.expected); }, TIMEOUT_MS))
                wrong << QStringLiteral("%1: focus on %2, not %3").arg(c.what, focused_name(), c.expected);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
    }

    // A slider change that takes a card away leaves the focus on the slider, which goes on taking
    // keys; Escape leaves a comparison as "Back" does, and the focus is on the Compare button again.
    void slider_keeps_the_focus_and_escape_leaves_the_comparison() {
        const QString root = tmp_.filePath("pair");
        for (const char* side : {"left", "right"})
            for (int i = 0; i < 4; ++i) write_varied(QStringLiteral("%1/%2/same%3.bin").arg(root, side).arg(i), 60000, char('d' + i));
        write_varied(root + "/left/only.bin", 30000, 'p');
        open_fresh(root);
        search_duplicates();
        if (dupes().tab != Tab::Folders) click("tab-0");
        QVERIFY(wait_item("cmp-p-0"));

        click("cmp-p-0");
        QVERIFY(wait_item("compare-back"));
        QTRY_COMPARE_WITH_TIMEOUT(focused_name(), QStringLiteral("compare-back"), TIMEOUT_MS);
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!item("compare-back"), TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(focused_name(), QStringLiteral("cmp-p-0"), TIMEOUT_MS);

        view()->mode_view<DupesView>()->set_similarity(60);
        QVERIFY(wait_item("similarity"));
        item("similarity")->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_End);
        QTRY_VERIFY_WITH_TIMEOUT(!item("cmp-p-0"), TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(focused_name(), QStringLiteral("similarity"), TIMEOUT_MS);
        key(Qt::Key_Home);
        QTRY_COMPARE_WITH_TIMEOUT(view()->mode_view<DupesView>()->similarity(), 50.0, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(item("cmp-p-0"), TIMEOUT_MS);
        QCOMPARE(focused_name(), QStringLiteral("similarity"));
    }

    // In the duplicate cards the focus moves with the view: End and Home to the last and first row,
    // the arrows to the row below and above, the Page keys a view's height on; the focused control is
    // always in view.
    void duplicate_results_move_the_focus_with_the_view() {
        const QString root = tmp_.filePath("groups");
        // Fourteen groups of two copies, each but the first in a folder of its own that is mostly
        // something else, so no folder finding holds them.
        for (int g = 0; g < 14; ++g) {
            const QString name = QStringLiteral("g%1.bin").arg(g, 2, 10, QChar('0'));
            const QString other = QStringLiteral("%1/o%2/").arg(root).arg(g, 2, 10, QChar('0'));
            write_varied(root + "/a/" + name, 8192 * (g + 1), char('A' + g));
            write_varied(other + name, 8192 * (g + 1), char('A' + g));
            write_varied(other + "own.bin", 400000 + 4096 * g, char('a' + g));
        }
        open_fresh(root);
        w()->resize(760, 480);
        search_duplicates();
        if (dupes().tab != Tab::Files) click("tab-1");
        QQuickItem* list = wait_item("dupes-list");
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(row_at(list, 0), TIMEOUT_MS);
        const int count = list->property("count").toInt();
        const int page = list->property("pageRows").toInt();
        QVERIFY2(count > 3 * page && page > 1, qPrintable(QStringLiteral("%1 rows, %2 a page").arg(count).arg(page)));
        QMetaObject::invokeMethod(row_at(list, 0), "takeFocus");
        QCOMPARE(row_index(list, focused()), 0);
        // The rows a page holds, as the list counts them when the key comes (it learns the rows'
        // heights as it makes them): -1 and +1 stand for a page up and down.
        struct Step {
            Qt::Key key;
            int row;
            int pages;
        };
        const Step steps[] = {{Qt::Key_Down, 1, 0},       {Qt::Key_End, count - 1, 0}, {Qt::Key_Down, count - 1, 0},
                              {Qt::Key_Up, count - 2, 0}, {Qt::Key_Home, 0, 0},        {Qt::Key_Up, 0, 0},
                              {Qt::Key_PageDown, 0, 1},   {Qt::Key_PageDown, 0, 1},    {Qt::Key_PageUp, 0, -1}};
        for (const Step& s : steps) {
            const int from = row_index(list, focused());
            const int want = s.pages == 0 ? s.row : from + s.pages * list->property("pageRows").toInt();
            key(s.key);
            QTRY_COMPARE_WITH_TIMEOUT(row_index(list, focused()), want, TIMEOUT_MS);
            QTRY_VERIFY2_WITH_TIMEOUT(shown_in(list, focused()), qPrintable(focused_name()), TIMEOUT_MS);
            QVERIFY(focused()->property("visualFocus").toBool());
        }
        w()->resize(1200, 820);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    FocusWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell_focus_xvfb.moc"
