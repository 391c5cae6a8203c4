// The Duplicates lists for the keyboard and a screen reader, in the real main window: the focus stays
// on a copy's check box after Space and moves on when rows go, rows a filter hides leave the Tab order
// and the accessibility tree, and a group of many copies is drawn by the rows in view alone.
#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QtTest>

#include "gui/app/dupes/mode_state.h"
#include "gui/app/i18n.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/shell.h"
#include "qt_warnings.h"
#include "storage_support.h"
#include "support/window_home.h"
#include "window_driver.h"

using namespace qorv;
using namespace qorv::storagetest;
using namespace qorv::windowtest;

class DupesKeysTest : public QObject, protected ShellDriver {
    Q_OBJECT

public:
    DupesKeysTest() : ShellDriver("dupes-keys") {}

private:
    DupeResults& results() { return std::get<DupeResults>(ready_of(view()->phase())->modes.state<DupeState>()); }
    QString focused() {
        QQuickItem* f = w()->activeFocusItem();
        return f ? f->objectName() : QString();
    }
    // The object names of every item the Tab key reaches from the window's content, once round.
    QStringList tab_chain() {
        QStringList out;
        QQuickItem* start = w()->contentItem();
        QQuickItem* at = start->nextItemInFocusChain(true);
        for (int n = 0; at && at != start && n < 2000; ++n) {
            if (out.contains(at->objectName()) && !at->objectName().isEmpty() && at->objectName() == out.first()) break;
            out << at->objectName();
            at = at->nextItemInFocusChain(true);
            if (at && !out.isEmpty() && at->objectName() == out.first()) break;
        }
        return out;
    }
    static void collect(QAccessibleInterface* at, QStringList& out) {
        for (int i = 0; i < at->childCount(); ++i)
            if (QAccessibleInterface* c = at->child(i)) {
                out << c->text(QAccessible::Name);
                collect(c, out);
            }
    }
    QStringList accessible_names() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList out;
        collect(QAccessible::queryAccessibleInterface(w()), out);
        return out;
    }
    // With QORV_TEST_SHOTS set to a folder, a picture of the window to look at.
    void shot(const QString& name) {
        const QByteArray dir = qgetenv("QORV_TEST_SHOTS");
        if (dir.isEmpty()) return;
        QTest::qWait(200);
        w()->grabWindow().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
    void use_config(const QString& name, const char* text) {
        QFile config(tmp_.filePath(name));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(text);
        config.close();
        qputenv("QORV_CONFIG", QFile::encodeName(config.fileName()));
    }

private Q_SLOTS:
    void initTestCase() {
        qttest::collect_warnings();
        QVERIFY(tmp_.set_up());
    }
    // An error of the window's own QML fails the case (QtTest keeps the messages to itself).
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/Qorvane/"))); }

    // Space on a copy's check box ticks it and leaves the focus there, so the next Tab goes on from
    // it; when its row goes the focus is on the row that took its place, and after a trash run that
    // disabled the focused button it is on the list.
    void focus_stays_after_space_and_moves_on_after_trash() {
        const QString root = tmp_.filePath("focus");
        write_varied(root + "/a/one.bin", 2 * MiB, 'a');
        write_varied(root + "/b/one.bin", 2 * MiB, 'a');
        write_varied(root + "/c/one.bin", 2 * MiB, 'a');
        write_varied(root + "/a/two.bin", 50000, 'b');
        write_varied(root + "/d/two.bin", 50000, 'b');
        use_config("focus.toml", "[duplicates]\nmin_file_size = 4096\n");
        QVERIFY(open_scanned(root));
        click("mode-1");
        click("dupes-start");
        QVERIFY(wait_item("keep-0"));
        if (results().tab != Tab::Files) click("tab-1");
        const FileGroup& g = results().report.files[0];
        QCOMPARE(g.members.size(), size_t(3));
        const QString first = QStringLiteral("m-%1").arg(g.members[0].node);
        QVERIFY(wait_item(first));
        item(first)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(text_of("dupes-selection"), QStringLiteral("1 file selected · 2.0 MiB freed"), TIMEOUT_MS);
        QCOMPARE(focused(), first);
        QVERIFY(QAccessible::queryAccessibleInterface(item(first))->state().focused);
        QVERIFY(QAccessible::queryAccessibleInterface(item(first))->state().checked);
        QTest::keyClick(w(), Qt::Key_Right);
        QCOMPARE(focused(), QStringLiteral("chart-m-%1").arg(g.members[0].node));

        // The group of two below goes away under the focus (a larger minimum size): with no row after
        // it, the focus is on the row now last, a copy of the first group.
        const FileGroup& small = results().report.files[1];
        const QString small_copy = QStringLiteral("m-%1").arg(small.members[0].node);
        item(small_copy)->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), small_copy);
        view()->mode_view<DupesView>()->set_size_index(1);  // 1 MiB
        QTRY_VERIFY_WITH_TIMEOUT(!item(small_copy), TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(focused(), QStringLiteral("m-%1").arg(g.members[2].node), TIMEOUT_MS);
        view()->mode_view<DupesView>()->set_size_index(0);
        QVERIFY(wait_item(first));

        // "Move to Trash …" by the keyboard: the dialog, its OK, and the run that disables the
        // button; the focus is then in the list (on the row it last had there), not lost.
        item("dupes-trash")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w(), Qt::Key_Space);
        QQuickItem* ok = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((ok = item("trash-ok")) != nullptr, TIMEOUT_MS);
        QTest::mouseClick(w(), Qt::LeftButton, {}, centre_of(ok));
        QTRY_VERIFY_WITH_TIMEOUT(results().report.files[0].members.size() == 2 && !results().trashing, TIMEOUT_MS);
        QQuickItem* list = item("dupes-list");
        auto in_list = [&] {
            for (QQuickItem* it = w()->activeFocusItem(); it; it = it->parentItem())
                if (it == list) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(in_list(), TIMEOUT_MS);
        // The trashed copy's row goes with the update that follows the run, not always before the focus moves.
        QTRY_VERIFY_WITH_TIMEOUT(!item(first), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(in_list(), TIMEOUT_MS);
        // The list is one stop, and the footer's buttons are disabled with nothing selected: Tab goes
        // on to the toolbar.
        QTest::keyClick(w(), Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("mode-1"));
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    // Switching "Hide files inside folder findings" off and on again: the nested group's rows are
    // neither in the Tab order nor in the accessibility tree, and nothing of them can be ticked.
    // (The list is one Tab stop: shown, a copy is in reach by the arrows, not by Tab.)
    void rows_a_filter_hides_are_out_of_reach() {
        const QString root = tmp_.filePath("hidden");
        // x and y are identical folders: f5.bin inside them is nested in that finding.
        write_varied(root + "/x/f5.bin", 5 * MiB, 'c');
        write_varied(root + "/y/f5.bin", 5 * MiB, 'c');
        write_varied(root + "/p/f2.bin", 2 * MiB, 'd');
        write_varied(root + "/q/f2.bin", 2 * MiB, 'd');
        write_varied(root + "/q/own.bin", 1 * MiB, 'e');
        use_config("hidden.toml", "[duplicates]\nmin_file_size = 4096\nmin_folder_size = 4096\n");
        QVERIFY(open_scanned(root));
        click("mode-1");
        click("dupes-start");
        QTRY_VERIFY_WITH_TIMEOUT(view()->mode_view<DupesView>()->state() == DupesView::StateKind::Results, TIMEOUT_MS);
        click("tab-1");
        QTRY_VERIFY_WITH_TIMEOUT(results().tab == Tab::Files, TIMEOUT_MS);
        const auto& files = results().report.files;
        QCOMPARE(files.size(), size_t(2));
        const uint32_t nested = files[0].size > files[1].size ? 0 : 1;
        const QString keep = QStringLiteral("keep-%1").arg(nested);
        const QString copy = QStringLiteral("m-%1").arg(files[nested].members[1].node);
        QVERIFY(wait_item(QStringLiteral("keep-%1").arg(1 - nested)));
        QVERIFY(!item(keep));

        click("hide-nested");
        QVERIFY(wait_item(keep));
        QVERIFY(wait_item(copy));
        QVERIFY(accessible_names().contains(QStringLiteral("All but one f5.bin")));
        // Each language puts the name where it belongs: German chosen in the settings, as a user does.
        auto choose_language = [&](const char* segment) {
            QTest::keyClick(w(), Qt::Key_Comma, Qt::ControlModifier);
            QVERIFY(wait_item("settings-title"));
            click(segment);
            QTest::keyClick(w(), Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!item("settings-title"), TIMEOUT_MS);
        };
        choose_language("set-lang-1");
        QTRY_VERIFY2_WITH_TIMEOUT(accessible_names().contains(QStringLiteral("Alle bis auf eine: f5.bin")),
                                  qPrintable(accessible_names().join('|')), TIMEOUT_MS);
        {
            const QStringList names = accessible_names();
            QVERIFY2(!names.filter(QRegularExpression(QStringLiteral("^\\S.*f5\\.bin zeigen$"))).isEmpty(), qPrintable(names.join('|')));
            QVERIFY2(!names.filter(QRegularExpression(QStringLiteral("^\\S.*f5\\.bin im Diagramm$"))).isEmpty(), qPrintable(names.join('|')));
            QVERIFY2(names.filter(QRegularExpression(QStringLiteral("^(Zeigen|Im Diagramm) "))).isEmpty(), qPrintable(names.join('|')));
        }
        choose_language("set-lang-0");
        QTRY_VERIFY_WITH_TIMEOUT(accessible_names().contains(QStringLiteral("All but one f5.bin")), TIMEOUT_MS);
        click("hide-nested");
        QTRY_VERIFY_WITH_TIMEOUT(!item(keep), TIMEOUT_MS);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList chain = tab_chain();
        QVERIFY2(!chain.contains(keep) && !chain.contains(copy), qPrintable(chain.join(' ')));
        QVERIFY(!accessible_names().contains(QStringLiteral("All but one f5.bin")));
        QCOMPARE(text_of("dupes-selection"), QStringLiteral("0 files selected · 0 B freed"));
        QVERIFY(!item("dupes-trash")->isEnabled());
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    // Nine groups of two copies, each second copy in a folder that is mostly something else, so no
    // folder finding holds them; and three pairs of identical folders. Opened at `size`.
    void open_groups(const QString& root, QSize size) {
        for (int g = 0; g < 9; ++g) {
            const QString name = QStringLiteral("g%1.bin").arg(g);
            const QString other = QStringLiteral("%1/o%2/").arg(root).arg(g);
            write_varied(root + "/a/" + name, 8192 * (g + 1), char('A' + g));
            write_varied(other + name, 8192 * (g + 1), char('A' + g));
            write_varied(other + "own.bin", 400000 + 4096 * g, char('a' + g));
        }
        for (int d = 0; d < 3; ++d)
            for (const char* side : {"left", "right"})
                for (int i = 0; i < 3; ++i)
                    write_varied(QStringLiteral("%1/%2%3/f%4.bin").arg(root, side).arg(d).arg(i), 60000 + 4096 * d, char('p' + d + i));
        use_config("groups.toml", "[duplicates]\nmin_file_size = 4096\nmin_folder_size = 4096\n");
        search_at(root, size);
    }
    // The window on `root` at `size`, with the search's results.
    void search_at(const QString& root, QSize size) {
        QVERIFY(open_scanned(root));
        w()->resize(size);
        click("mode-1");
        click("dupes-start");
        QTRY_VERIFY_WITH_TIMEOUT(view()->mode_view<DupesView>()->state() == DupesView::StateKind::Results, TIMEOUT_MS);
    }
    void sizes_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("760x480") << QSize(760, 480);
        QTest::newRow("1280x900") << QSize(1280, 900);
    }

    // Each tab's cards are one Tab stop, however many copies they hold, and the footer's actions come
    // next: the arrows go between the rows, Left and Right between a row's controls, Space ticks.
    // The controls out of the Tab order keep their names, roles and actions for a screen reader.
    void the_cards_are_one_tab_stop_data() { sizes_data(); }
    void the_cards_are_one_tab_stop() {
        QFETCH(QSize, size);
        open_groups(tmp_.filePath(QStringLiteral("stops-%1").arg(size.width())), size);
        struct Tab_ {
            const char* tab;
            const char* list;
            QString box_prefix;
        };
        for (const Tab_& t : {Tab_{"tab-1", "dupes-list", "m-"}, Tab_{"tab-0", "folders-list", "f-"}}) {
            click(t.tab);
            QQuickItem* list = wait_item(t.list);
            QVERIFY(list);
            QTRY_VERIFY_WITH_TIMEOUT(row_at(list, 1), TIMEOUT_MS);
            QMetaObject::invokeMethod(row_at(list, 0), "takeFocus");
            QVERIFY2(row_index(list, w()->activeFocusItem()) == 0, qPrintable(focused()));
            // Down to the first copy, and a tick, so the footer's buttons can be used.
            QTest::keyClick(w(), Qt::Key_Down);
            QTRY_COMPARE_WITH_TIMEOUT(row_index(list, w()->activeFocusItem()), 1, TIMEOUT_MS);
            const QString box = focused();
            QVERIFY2(box.startsWith(t.box_prefix), qPrintable(box));
            QTest::keyClick(w(), Qt::Key_Space);
            QTRY_VERIFY_WITH_TIMEOUT(item(box)->property("checked").toBool(), TIMEOUT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(item("dupes-clear")->isEnabled(), TIMEOUT_MS);
            QTRY_COMPARE_WITH_TIMEOUT(focused(), box, TIMEOUT_MS);
            check_one_tab_stop(t.list, "dupes-clear");
            // Right and Left go through the row's buttons and stop at its ends; the stop goes along.
            const QString chart = "chart-" + box, reveal = "rev-" + box;
            for (const auto& [key, want] : {std::pair{Qt::Key_Left, box}, {Qt::Key_Right, chart}, {Qt::Key_Right, reveal},
                                            {Qt::Key_Right, reveal}, {Qt::Key_Left, chart}}) {
                QTest::keyClick(w(), key);
                QCOMPARE(focused(), want);
            }
            QVERIFY(item(chart)->property("visualFocus").toBool());
            check_one_tab_stop(t.list, "dupes-clear");
            // Out of the Tab order, in reach of a screen reader.
            for (const QString& name : {box, reveal}) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item(name));
                QVERIFY(a);
                QVERIFY2(!a->text(QAccessible::Name).isEmpty(), qPrintable(name));
                QCOMPARE(a->role(), name == box ? QAccessible::CheckBox : QAccessible::Button);
                QVERIFY2(a->state().focusable, qPrintable(name));
                QVERIFY(a->actionInterface() && a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            }
            QTest::keyClick(w(), Qt::Key_Left);
            QTest::keyClick(w(), Qt::Key_Space);
            QTRY_VERIFY_WITH_TIMEOUT(!item(box)->property("checked").toBool(), TIMEOUT_MS);
            QCOMPARE(focused(), box);
            // The row's context menu lists its buttons; Escape gives the focus back.
            QTest::keyClick(w(), Qt::Key_F10, Qt::ShiftModifier);
            QVERIFY(wait_item("menu-" + chart) && wait_item("menu-" + reveal));
            QTest::keyClick(w(), Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!item("menu-" + chart), TIMEOUT_MS);
            QTRY_COMPARE_WITH_TIMEOUT(focused(), box, TIMEOUT_MS);
        }
        // "All but one" from the head's menu, by the menu key.
        QQuickItem* files = nullptr;
        click("tab-1");
        QTRY_VERIFY_WITH_TIMEOUT((files = item("dupes-list")) && row_at(files, 0), TIMEOUT_MS);
        QMetaObject::invokeMethod(row_at(files, 0), "takeFocus");
        QCOMPARE(focused(), QStringLiteral("keep-0"));
        QTest::keyClick(w(), Qt::Key_Menu);
        QQuickItem* keep = wait_item("menu-keep-0");
        QVERIFY(keep);
        QAccessible::queryAccessibleInterface(keep)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE_WITH_TIMEOUT(text_of("dupes-selection").left(15), QStringLiteral("1 file selected"), TIMEOUT_MS);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    // The band above the cards, which a short window moves into the list, is no row: the slider in it
    // keeps the focus when End takes cards away. Escape or Cancel in the move dialog gives the focus
    // back to "Move to Trash …", where an arrow changes nothing.
    void the_focus_stays_where_the_user_put_it_data() { sizes_data(); }
    void the_focus_stays_where_the_user_put_it() {
        QFETCH(QSize, size);
        const QString root = tmp_.filePath(QStringLiteral("stays-%1").arg(size.width()));
        for (const char* side : {"left", "right"})
            for (int i = 0; i < 4; ++i) write_varied(QStringLiteral("%1/%2/same%3.bin").arg(root, side).arg(i), 60000, char('d' + i));
        write_varied(root + "/left/only.bin", 30000, 'p');
        for (int g = 0; g < 6; ++g) {
            write_varied(QStringLiteral("%1/x%2/c.bin").arg(root).arg(g), 8192 * (g + 1), char('A' + g));
            write_varied(QStringLiteral("%1/y%2/c.bin").arg(root).arg(g), 8192 * (g + 1), char('A' + g));
            write_varied(QStringLiteral("%1/y%2/own.bin").arg(root).arg(g), 300000, char('a' + g));
        }
        use_config("stays.toml", "[duplicates]\nmin_file_size = 4096\nmin_folder_size = 4096\nsimilarity = 0.6\n");
        search_at(root, size);
        click("tab-0");
        QVERIFY(wait_item("cmp-p-0"));
        item("similarity")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w(), Qt::Key_End);
        QTRY_VERIFY_WITH_TIMEOUT(!item("cmp-p-0"), TIMEOUT_MS);
        QTest::qWait(200);
        QCOMPARE(focused(), QStringLiteral("similarity"));
        shot(QStringLiteral("slider-end-%1").arg(size.width()));
        QTest::keyClick(w(), Qt::Key_Home);
        QTRY_VERIFY_WITH_TIMEOUT(item("cmp-p-0"), TIMEOUT_MS);
        QTest::qWait(200);
        QCOMPARE(focused(), QStringLiteral("similarity"));

        click("tab-1");
        QQuickItem* files = wait_item("dupes-list");
        QTRY_VERIFY_WITH_TIMEOUT(row_at(files, 0), TIMEOUT_MS);
        QMetaObject::invokeMethod(row_at(files, 0), "takeFocus");
        QVERIFY2(focused().startsWith("keep-"), qPrintable(focused()));
        QTest::keyClick(w(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(item("dupes-trash")->isEnabled(), TIMEOUT_MS);
        const int size_index = view()->mode_view<DupesView>()->files()->property("sizeIndex").toInt();
        // Escape, then Cancel by Space.
        for (const Qt::Key answer : {Qt::Key_Escape, Qt::Key_Space}) {
            item("dupes-trash")->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(w(), Qt::Key_Space);
            QTRY_COMPARE_WITH_TIMEOUT(focused(), QStringLiteral("trash-cancel"), TIMEOUT_MS);
            QTest::keyClick(w(), answer);
            QTRY_VERIFY_WITH_TIMEOUT(!item("trash-cancel"), TIMEOUT_MS);
            QTest::qWait(200);
            QCOMPARE(focused(), QStringLiteral("dupes-trash"));
            QVERIFY(item("dupes-trash")->property("visualFocus").toBool());
            shot(QStringLiteral("dialog-%1-%2").arg(size.width()).arg(int(answer)));
            QTest::keyClick(w(), Qt::Key_Right);
            QCOMPARE(view()->mode_view<DupesView>()->files()->property("sizeIndex").toInt(), size_index);
        }
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    // At the smallest size (760 by 480) the summary and filters scroll with the list, which keeps
    // most of the height, and a long name stands whole on its own line above the card's details.
    void the_smallest_window_leaves_the_list_room() {
        const QString root = tmp_.filePath("small");
        const QString name = QStringLiteral("2023 Wedding in the mountains, day two.jpg");
        write_varied(root + "/a/" + name, 2 * MiB, 'w');
        write_varied(root + "/b/" + name, 2 * MiB, 'w');
        use_config("small.toml", "[duplicates]\nmin_file_size = 4096\n");
        QVERIFY(open_scanned(root));
        w()->resize(760, 480);
        click("mode-1");
        click("dupes-start");
        QVERIFY(wait_item("keep-0"));
        QQuickItem* list = item("dupes-list");
        QTRY_VERIFY_WITH_TIMEOUT(scene_rect(list).height() > 0.6 * w()->height(), TIMEOUT_MS);
        QQuickItem* summary = item("dupes-summary");
        QVERIFY(summary);
        bool in_list = false;
        for (QQuickItem* it = summary; it && !in_list; it = it->parentItem()) in_list = it == list;
        QVERIFY(in_list);
        QQuickItem* title = qorv::testing::find_visible_text(w()->contentItem(), name);
        QVERIFY(title);
        QTRY_VERIFY_WITH_TIMEOUT(!title->property("truncated").toBool(), TIMEOUT_MS);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }
};

QTEST_MAIN(DupesKeysTest)
#include "test_dupes_keys_window_xvfb.moc"
