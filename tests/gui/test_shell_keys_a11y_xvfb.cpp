// The real main window for the keyboard alone, on the accessibility bus as a screen reader uses it:
// after every action the focus is on the control where the next step is, the lists move from the
// focused row, the similarity slider takes its keys and a value or step set through accessibility,
// the comparison's sections open and close by the arrows, the licences are read by the keyboard,
// and a partly ticked category box says so. HOME, the trash and the caches are temporary.
#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QtTest>
#include <functional>

#include "gui/app/dupes/mode_state.h"
#include "gui/clean/dev_view.h"
#include "gui/clean/sys_view.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/notifications.h"
#include "gui/shell/shell.h"
#include "qt_warnings.h"
#include "ready_support.h"
#include "storage_support.h"
#include "support/window_home.h"
#include "window_driver.h"

using namespace qorv;
using namespace qorv::storagetest;
using namespace qorv::windowtest;
using qorv::testing::id_of;

namespace {
// Generous: the focus moves a few updates after the action, and a loaded machine is slow.
constexpr int FOCUS_MS = 10000;
}  // namespace

class KeysWindowTest : public QObject, protected ShellDriver {
    Q_OBJECT

public:
    KeysWindowTest() : ShellDriver("keys-window", SystemAppearance::Scheme::Light) {}

private:
    Ready& ready() { return *ready_of(view()->phase()); }
    DupeResults& dupes() { return std::get<DupeResults>(ready().modes.state<DupeState>()); }

    QQuickItem* focused() { return w()->activeFocusItem(); }
    QString focused_name() {
        QQuickItem* f = focused();
        return f ? f->objectName() : QStringLiteral("(none)");
    }
    // A control the user can act on: in the Tab order, shown and usable.
    static bool is_control(const QQuickItem* it) {
        return it && it->activeFocusOnTab() && it->isVisible() && it->isEnabled();
    }
    static bool inside(const QQuickItem* it, const QQuickItem* outer) {
        for (; it; it = it->parentItem())
            if (it == outer) return true;
        return false;
    }
    // The first control of the Tab order inside `in` (itself when it is one).
    static QQuickItem* first_control(QQuickItem* in) {
        if (!in) return nullptr;
        if (is_control(in)) return in;
        QQuickItem* next = in->nextItemInFocusChain(true);
        return next && inside(next, in) ? next : nullptr;
    }
    QQuickItem* results_list() {
        QQuickItem* l = item("folders-list");
        return l ? l : item("dupes-list");
    }
    QAccessibleInterface* iface(const QString& name) {
        QQuickItem* it = wait_item(name);
        return it ? QAccessible::queryAccessibleInterface(it) : nullptr;
    }
    void key(Qt::Key k) { QTest::keyClick(w(), k); }

    void open_fresh(const QString& root, Prefs prefs = {}) {
        shell_.reset();
        QVERIFY(open_scanned(root, std::move(prefs)));
    }

private Q_SLOTS:
    void initTestCase() {
        qttest::collect_warnings();
        QVERIFY(tmp_.set_up());
        use_config();
    }
    void init() { qttest::warnings->clear(); }
    void cleanup() { QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n"))); }

private:
    void use_config() {
        QFile config(tmp_.filePath("keys.toml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[duplicates]\nmin_file_size = 4096\nmin_folder_size = 4096\nsimilarity = 0.7\n");
        config.close();
        qputenv("QORV_CONFIG", QFile::encodeName(config.fileName()));
    }

private Q_SLOTS:
    // Each action, in the order a user takes them on one window, leaves the focus on a control, and
    // on the one where the next step is: the first control of the new screen, the first result, the
    // row after the ones that went, the row that was opened.
    void focus_goes_where_the_next_step_is() {
        const QString home = tmp_.home();
        // Three copies in folders that are not alike otherwise.
        for (const char* d : {"a", "b", "c"}) {
            write_varied(home + "/work/" + d + "/one.bin", 2 * MiB, 'a');
            write_varied(home + "/work/" + d + "/own.bin", 3 * MiB, d[0]);
        }
        for (const char* side : {"left", "right"})
            for (int i = 0; i < 4; ++i)
                write_varied(QStringLiteral("%1/work/%2/same%3.bin").arg(home, side).arg(i), 60000, char('d' + i));
        write_varied(home + "/work/left/only.bin", 30000, 'p');
        for (const char* p : {"web", "shop"}) {
            write_file(home + "/work/" + p + "/package.json", 10, p[0]);
            write_file(home + "/work/" + p + "/node_modules/.package-lock.json", 50, p[0]);
            write_varied(home + "/work/" + p + "/node_modules/dep/index.js", 200000 + 1000 * p[0], p[0]);
        }
        write_file(home + "/.cache/app-a/blob", 3 * MiB, 'x');
        write_file(home + "/.cache/app-b/blob", 2 * MiB, 'y');

        // No folder given: the start screen, whose chooser scans the home it opens on.
        Prefs prefs;
        prefs.language = "en";
        prefs.developer = true;
        shell_ = std::make_unique<Shell>(ShellOptions{prefs, std::nullopt, &appearance_, false});
        auto error = shell_->open_main_window();
        QVERIFY2(!error, error ? qPrintable(*error) : "");
        QVERIFY(QTest::qWaitForWindowExposed(w()));
        Notifications::instance().clear();

        // Set by an action for its expectation: the row index where rows went, the control opened.
        int row = -1;
        QString opened;
        struct Case {
            const char* action;
            std::function<void()> act;
            // The control that must have the focus afterwards; looked up anew until it has it.
            std::function<QQuickItem*()> expected;
        };
        auto first_row = [this] { return first_control(row_at(item("list"), 0)); };
        auto first_result = [this] { return first_control(row_at(results_list(), 0)); };
        auto first_system_result = [this] { return first_control(item("sys-list")); };
        const Case cases[] = {
            {"the window opens", [] {}, [this] { return item("choose"); }},
            {"scan from the folder chooser",
             [this] {
                 click("choose");
                 QVERIFY(wait_item("chooser-list"));
                 click("chooser-accept");
                 QTRY_VERIFY_WITH_TIMEOUT(view()->phase_kind() == AppView::PhaseKind::Ready, TIMEOUT_MS);
                 use_fake_tmp(view()->mode_view<SysView>(), tmp_.filePath("tmp"));
             },
             first_row},
            {"Find duplicates",
             [this] {
                 click("mode-1");
                 click("dupes-start");
                 QTRY_VERIFY_WITH_TIMEOUT(view()->mode_view<DupesView>()->state() == DupesView::StateKind::Results, TIMEOUT_MS);
             },
             first_result},
            {"Search again",
             [this] {
                 click("dupes-again");
                 QTRY_VERIFY_WITH_TIMEOUT(view()->mode_view<DupesView>()->state() == DupesView::StateKind::Results, TIMEOUT_MS);
             },
             first_result},
            {"Back from the folder comparison",
             [&, this] {
                 if (dupes().tab != Tab::Folders) click("tab-0");
                 QVERIFY(wait_item("cmp-p-0"));
                 opened = QStringLiteral("cmp-p-0");
                 click(opened);
                 QVERIFY(wait_item("compare-back"));
                 click("compare-back");
             },
             [&, this] { return item(opened); }},
            {"a move to the trash from Duplicates",
             [&, this] {
                 click("tab-1");
                 QTRY_VERIFY_WITH_TIMEOUT(dupes().tab == Tab::Files, TIMEOUT_MS);
                 const FileGroup& g = dupes().report.files[0];
                 QCOMPARE(g.members.size(), size_t(3));
                 const QString copy = QStringLiteral("m-%1").arg(g.members[1].node);
                 click(copy);
                 QTRY_VERIFY_WITH_TIMEOUT(item("dupes-trash") && item("dupes-trash")->isEnabled(), TIMEOUT_MS);
                 row = row_index(item("dupes-list"), item(copy));
                 QVERIFY(row > 0);
                 click("dupes-trash");
                 click("trash-ok");
                 QTRY_VERIFY_WITH_TIMEOUT(!item(copy) && !dupes().trashing, TIMEOUT_MS);
             },
             [&, this] { return first_control(row_at(item("dupes-list"), row)); }},
            {"In chart",
             [this] { click(QStringLiteral("chart-m-%1").arg(dupes().report.files[0].members[0].node)); },
             first_row},
            {"a move to the trash from Development",
             [&, this] {
                 click("mode-2");
                 click("clean-tab-1");
                 QVERIFY(wait_item("clean-summary"));
                 const QString finding = QStringLiteral("c-%1").arg(id_of(*ready().scan.tree, "work/web/node_modules"));
                 click(finding);
                 QTRY_VERIFY_WITH_TIMEOUT(item("clean-trash") && item("clean-trash")->isEnabled(), TIMEOUT_MS);
                 row = row_index(item("clean-list"), item(finding));
                 QVERIFY(row >= 0);
                 QSignalSpy finished(view()->mode_view<DevView>(), &DevView::trash_finished);
                 click("clean-trash");
                 click("clean-trash-ok");
                 QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TIMEOUT_MS);
                 QTRY_VERIFY_WITH_TIMEOUT(!item(finding), TIMEOUT_MS);
             },
             [&, this] { return first_control(row_at(item("clean-list"), row)); }},
            {"Measure again",
             [this] {
                 click("clean-tab-0");
                 QVERIFY(wait_item("sys-item-app-caches/app-a"));
                 click("sys-again");
                 QTRY_VERIFY_WITH_TIMEOUT(view()->mode_view<SysView>()->state() == SysView::MeasureState::Results, TIMEOUT_MS);
             },
             first_system_result},
            {"Clean",
             [this] {
                 QVERIFY(wait_item("sys-item-app-caches/app-a"));
                 click("sys-clear-selection");
                 click("sys-item-app-caches/app-a");
                 QTRY_VERIFY_WITH_TIMEOUT(item("sys-clean") && item("sys-clean")->isEnabled(), TIMEOUT_MS);
                 click("sys-clean");
                 click("sys-confirm-ok");
                 QTRY_VERIFY_WITH_TIMEOUT(!view()->mode_view<SysView>()->clean_polling() && item("sys-item-app-caches/app-b") &&
                                              !item("sys-item-app-caches/app-a"),
                                          TIMEOUT_MS);
             },
             first_system_result},
        };
        // Every action is tried, so one run names all that leave the focus elsewhere.
        QStringList wrong;
        for (const Case& c : cases) {
            c.act();
            if (QTest::currentTestFailed()) {
                qWarning("while: %s", c.action);
                return;
            }
            QQuickItem* want = nullptr;
            // The focus moves in the updates that follow the action; the action has ended already.
            if (QTest::qWaitFor([&] { return (want = c.expected()) && focused() == want && is_control(want); }, FOCUS_MS))
                continue;
            wrong << QStringLiteral("%1: focus on %2, not %3")
                         .arg(c.action, focused() ? QDebug::toString(focused()) : "(none)",
                              want ? want->objectName() : "(no such control)");
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
    }

    // The arrows go on from the focused row, not from the row the list last had as current; Home,
    // End, Page Up and Page Down move the focus as in any list.
    void largest_list_moves_from_the_focused_row() {
        const QString root = tmp_.filePath("many");
        for (int k = 0; k < 60; ++k) write_file(QStringLiteral("%1/f%2.bin").arg(root).arg(k, 2, 10, QChar('0')), 4096 * (k + 1), 'm');
        open_fresh(root);
        QQuickItem* list = wait_item("list");
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(row_at(list, 3), TIMEOUT_MS);
        const int count = list->property("count").toInt();
        const int page = list->property("pageRows").toInt();
        QVERIFY2(page > 1 && count > 2 * page, qPrintable(QStringLiteral("%1 rows, %2 a page").arg(count).arg(page)));
        row_at(list, 3)->forceActiveFocus(Qt::TabFocusReason);
        struct Step {
            Qt::Key key;
            int row;
        };
        const Step steps[] = {{Qt::Key_Down, 4}, {Qt::Key_Up, 3},    {Qt::Key_Up, 2},      {Qt::Key_End, count - 1},
                              {Qt::Key_Down, count - 1}, {Qt::Key_Home, 0}, {Qt::Key_Up, 0}, {Qt::Key_PageDown, page},
                              {Qt::Key_PageDown, 2 * page}, {Qt::Key_PageUp, page}};
        for (const Step& s : steps) {
            key(s.key);
            QCOMPARE(row_index(list, focused()), s.row);
            QCOMPARE(list->property("currentIndex").toInt(), s.row);
        }
        // The focused row is in view.
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        QVERIFY(shown.contains(scene_rect(focused()).center()));
    }

    // The slider keeps its range and step, takes Page Up and Down (5) and Home and End, and shows a
    // screen reader its range, value and step; a value or a step set there applies as a drag does.
    void similarity_slider_by_keys_and_accessibility() {
        const QString root = tmp_.filePath("pair");
        for (const char* side : {"left", "right"})
            for (int i = 0; i < 4; ++i) write_varied(QStringLiteral("%1/%2/same%3.bin").arg(root, side).arg(i), 60000, char('d' + i));
        write_varied(root + "/left/only.bin", 30000, 'p');
        open_fresh(root);
        click("mode-1");
        click("dupes-start");
        QTRY_VERIFY_WITH_TIMEOUT(view()->mode_view<DupesView>()->state() == DupesView::StateKind::Results, TIMEOUT_MS);
        if (dupes().tab != Tab::Folders) click("tab-0");
        QAccessibleInterface* slider = iface("similarity");
        QVERIFY(slider);
        QCOMPARE(slider->role(), QAccessible::Slider);
        QAccessibleValueInterface* value = slider->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toDouble(), 50.0);
        QCOMPARE(value->maximumValue().toDouble(), 100.0);
        QCOMPARE(value->minimumStepSize().toDouble(), 0.5);
        QCOMPARE(value->currentValue().toDouble(), 70.0);

        // A value is taken to its step, as a drag would.
        value->setCurrentValue(80.2);
        QTRY_COMPARE_WITH_TIMEOUT(view()->mode_view<DupesView>()->similarity(), 80.0, TIMEOUT_MS);
        QCOMPARE(value->currentValue().toDouble(), 80.0);
        QAccessibleActionInterface* actions = slider->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::decreaseAction()));
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        QTRY_COMPARE_WITH_TIMEOUT(view()->mode_view<DupesView>()->similarity(), 79.5, TIMEOUT_MS);
        actions->doAction(QAccessibleActionInterface::increaseAction());
        QTRY_COMPARE_WITH_TIMEOUT(view()->mode_view<DupesView>()->similarity(), 80.0, TIMEOUT_MS);

        item("similarity")->forceActiveFocus(Qt::TabFocusReason);
        struct Step {
            Qt::Key key;
            double value;
        };
        const Step steps[] = {{Qt::Key_PageUp, 85},   {Qt::Key_PageDown, 80}, {Qt::Key_Right, 80.5}, {Qt::Key_End, 100},
                              {Qt::Key_PageUp, 100},  {Qt::Key_Home, 50},     {Qt::Key_PageDown, 50}};
        for (const Step& s : steps) {
            key(s.key);
            QTRY_COMPARE_WITH_TIMEOUT(view()->mode_view<DupesView>()->similarity(), s.value, TIMEOUT_MS);
        }
    }

    // A section of the comparison opens by Enter and Right and closes by Left, and tells a screen
    // reader whether it is open; the focus stays on its header.
    void comparison_sections_by_keys() {
        QVERIFY(shell_);
        view()->mode_view<DupesView>()->set_similarity(70);
        QVERIFY(wait_item("cmp-p-0"));
        click("cmp-p-0");
        QVERIFY(wait_item("sec-OnlyA"));
        const QString only = QStringLiteral("only.bin");
        auto open = [&] {
            QAccessibleInterface* i = iface("sec-OnlyA");
            return i && i->state().expandable && i->state().expanded && !i->state().collapsed;
        };
        auto closed = [&] {
            QAccessibleInterface* i = iface("sec-OnlyA");
            return i && i->state().expandable && !i->state().expanded && i->state().collapsed;
        };
        QVERIFY(closed());
        item("sec-OnlyA")->forceActiveFocus(Qt::TabFocusReason);
        struct Step {
            Qt::Key key;
            bool open;
        };
        const Step steps[] = {{Qt::Key_Right, true}, {Qt::Key_Right, true}, {Qt::Key_Left, false},
                              {Qt::Key_Left, false}, {Qt::Key_Return, true}, {Qt::Key_Enter, false}};
        for (const Step& s : steps) {
            key(s.key);
            QTRY_VERIFY_WITH_TIMEOUT(s.open ? open() : closed(), TIMEOUT_MS);
            QTRY_COMPARE_WITH_TIMEOUT(focused_name(), QStringLiteral("sec-OnlyA"), TIMEOUT_MS);
            QCOMPARE(qorv::testing::find_visible_text(w()->contentItem(), only) != nullptr, s.open);
        }
    }

    // In the licences the arrows show the package they land on, and Tab goes on from the list to
    // the text, which the keys scroll.
    void licences_by_keyboard() {
        write_file(tmp_.filePath("small/a.bin"), 4096, 's');
        open_fresh(tmp_.filePath("small"));
        click("settings");
        click("set-licenses");
        QQuickItem* list = wait_item("lic-list");
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(row_at(list, 2), TIMEOUT_MS);
        auto shown_is = [&](int row) {
            QQuickItem* r = row_at(list, row);
            return r && focused() == r && text_of("lic-name").startsWith(r->property("name").toString());
        };
        row_at(list, 0)->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(shown_is(1), TIMEOUT_MS);
        key(Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(shown_is(2), TIMEOUT_MS);
        key(Qt::Key_Up);
        QTRY_VERIFY_WITH_TIMEOUT(shown_is(1), TIMEOUT_MS);
        key(Qt::Key_Home);
        QTRY_VERIFY_WITH_TIMEOUT(shown_is(0), TIMEOUT_MS);

        // A long text: the toolkit's own.
        item("lic-search")->forceActiveFocus(Qt::TabFocusReason);
        for (const char c : QByteArray("qt6-base")) QTest::keyClick(w(), c);
        QTRY_VERIFY_WITH_TIMEOUT(text_of("lic-name").startsWith(QStringLiteral("qt6-base")), TIMEOUT_MS);
        QQuickItem* text = item("lic-text");
        QVERIFY(text);
        for (int n = 0; n < 4 && focused() != text; ++n) key(Qt::Key_Tab);
        QCOMPARE(focused(), text);
        QTRY_VERIFY_WITH_TIMEOUT(text->property("contentHeight").toDouble() > 2 * text->height(), TIMEOUT_MS);
        const double top = text->property("contentY").toDouble();
        key(Qt::Key_PageDown);
        QTRY_VERIFY_WITH_TIMEOUT(text->property("contentY").toDouble() > top + text->height() / 2, TIMEOUT_MS);
        key(Qt::Key_End);
        QTRY_VERIFY_WITH_TIMEOUT(text->property("atYEnd").toBool(), TIMEOUT_MS);
        key(Qt::Key_Home);
        QTRY_VERIFY_WITH_TIMEOUT(text->property("atYBeginning").toBool(), TIMEOUT_MS);
        QCOMPARE(focused(), text);
        QTest::keyClick(w(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!item("lic-list"), TIMEOUT_MS);
        QTest::keyClick(w(), Qt::Key_Escape);
    }

    // A category box with some of its items ticked is partly ticked, to the eye and to a screen
    // reader; a click on it still ticks all of them.
    void partly_ticked_category_box_is_mixed() {
        const QString home = tmp_.home();
        write_file(home + "/.cache/app-c/blob", 2 * MiB, 'c');
        write_file(home + "/.cache/app-d/blob", 2 * MiB, 'd');
        write_file(tmp_.filePath("small/a.bin"), 4096, 's');
        open_fresh(tmp_.filePath("small"));
        use_fake_tmp(view()->mode_view<SysView>(), tmp_.filePath("tmp"));
        click("mode-2");
        QVERIFY(wait_item("sys-item-app-caches/app-c"));
        const QString box = QStringLiteral("sys-cat-AppCache");
        auto state_is = [&](Qt::CheckState want) {
            QQuickItem* it = item(box);
            QAccessibleInterface* i = it ? QAccessible::queryAccessibleInterface(it) : nullptr;
            return i && it->property("checkState").toInt() == int(want) &&
                   i->state().checkStateMixed == (want == Qt::PartiallyChecked) && i->state().checked == (want == Qt::Checked);
        };
        QTRY_VERIFY_WITH_TIMEOUT(state_is(Qt::Checked), TIMEOUT_MS);
        click("sys-item-app-caches/app-c");
        QTRY_VERIFY_WITH_TIMEOUT(state_is(Qt::PartiallyChecked), TIMEOUT_MS);
        click(box);
        QTRY_VERIFY_WITH_TIMEOUT(state_is(Qt::Checked), TIMEOUT_MS);
        QVERIFY(item("sys-item-app-caches/app-c")->property("checked").toBool());
        click(box);
        QTRY_VERIFY_WITH_TIMEOUT(state_is(Qt::Unchecked), TIMEOUT_MS);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    KeysWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell_keys_a11y_xvfb.moc"
