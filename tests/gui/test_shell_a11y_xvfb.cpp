// The real main window under Xvfb driven the way a screen reader drives it: on the accessibility bus
// (with_atspi.sh), through the accessibility interfaces alone. Every press and toggle must do what a
// click does, a check box must show the selection's state however it was toggled, a control that does
// nothing must report itself disabled, a choice reads as a radio button or a tab with the chosen one
// checked, nothing behind a modal dialog may be pressed, and nothing hidden may be listed.
// HOME, the trash and the caches are temporary; a fake ps keeps the real process list out.
#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <chrono>
#include <filesystem>

#include "gui/app/storage/menu.h"
#include "gui/clean/clean_view.h"
#include "gui/clean/sys_view.h"
#include "gui/shell/accessible_item.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/settings.h"
#include "gui/shell/shell.h"
#include "gui/shell/theme.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"
#include "qt_warnings.h"
#include "ready_support.h"
#include "storage_support.h"
#include "support/window_home.h"
#include "window_driver.h"

using namespace qorv;
using namespace qorv::storagetest;
using namespace qorv::windowtest;
using qorv::testing::id_of;

class AccessibleWindowTest : public QObject, protected ShellDriver {
    Q_OBJECT

public:
    AccessibleWindowTest() : ShellDriver("a11y-window", SystemAppearance::Scheme::Light) {}

private:
    Ready& ready() { return *ready_of(view()->phase()); }
    QString home() const { return tmp_.filePath("home"); }
    QString trashed(const QString& name) const { return tmp_.filePath("home/.local/share/Trash/files/" + name); }

    QAccessibleInterface* iface(const QString& name) {
        QQuickItem* it = wait_item(name);
        return it ? QAccessible::queryAccessibleInterface(it) : nullptr;
    }
    QAccessible::Role role(const QString& name) {
        QAccessibleInterface* i = iface(name);
        return i ? i->role() : QAccessible::NoRole;
    }
    QAccessible::State state(const QString& name) {
        QAccessibleInterface* i = iface(name);
        return i ? i->state() : QAccessible::State();
    }
    // What a screen reader's "Press" or "Toggle" does.
    void act(const QString& name, const QString& action) {
        QAccessibleInterface* i = iface(name);
        QVERIFY2(i && i->actionInterface(), qPrintable(name));
        QVERIFY2(i->actionInterface()->actionNames().contains(action), qPrintable(name + " " + action));
        i->actionInterface()->doAction(action);
    }
    void press(const QString& name) { act(name, QAccessibleActionInterface::pressAction()); }
    void toggle(const QString& name) { act(name, QAccessibleActionInterface::toggleAction()); }

    // Every interface of the window's tree, depth first.
    static void collect(QAccessibleInterface* at, QList<QAccessibleInterface*>& out) {
        for (int i = 0; i < at->childCount(); ++i)
            if (QAccessibleInterface* c = at->child(i)) {
                out.append(c);
                collect(c, out);
            }
    }
    QList<QAccessibleInterface*> tree() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QAccessibleInterface*> out;
        collect(QAccessible::queryAccessibleInterface(w()), out);
        return out;
    }
    bool listed(const QString& text) {
        for (QAccessibleInterface* i : tree())
            if (i->text(QAccessible::Name) == text) return true;
        return false;
    }
    // What the tree lists is shown, and what cannot be used says so.
    void check_tree() {
        const auto all = tree();
        QVERIFY(all.size() > 5);
        for (QAccessibleInterface* i : all) {
            auto* it = qobject_cast<QQuickItem*>(i->object());
            if (!it) continue;
            const QString what = i->text(QAccessible::Name) + " (" + it->objectName() + " "
                                 + it->metaObject()->className() + ")";
            QVERIFY2(it->isVisible() && it->opacity() > 0, qPrintable("hidden but listed: " + what));
            QVERIFY2(i->state().disabled == (!it->isEnabled() || behind_modal(it)), qPrintable("disabled state of " + what));
        }
    }
    // Tab from the current focus: every stop is shown, inside every clipping parent.
    void check_tab_stops(int stops) {
        for (int n = 0; n < stops; ++n) {
            QTest::keyClick(w(), Qt::Key_Tab);
            QQuickItem* f = w()->activeFocusItem();
            QVERIFY(f);
            const QString what = f->objectName() + " " + f->metaObject()->className();
            QVERIFY2(f->isVisible() && f->width() > 0 && f->height() > 0, qPrintable("invisible stop " + what));
            QTRY_VERIFY2_WITH_TIMEOUT(
                [&] {
                    for (QQuickItem* p = f->parentItem(); p; p = p->parentItem())
                        if (p->clip() && !scene_rect(p).intersects(scene_rect(f))) return false;
                    return scene_rect(w()->contentItem()).contains(scene_rect(f).center());
                }(),
                qPrintable("stop out of view " + what), TIMEOUT_MS);
        }
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(QTest::qWaitFor([] { return QAccessible::isActive(); }, TIMEOUT_MS),
                 "no accessibility bus: run under with_atspi.sh");
        qorv::testing::WindowHomeOptions options;
        options.config = "[duplicates]\nmin_folder_size = 4096\nmin_file_size = 4096\n";
        QVERIFY(tmp_.set_up(options));

        const QString root = home() + "/work";
        for (const char* d : {"album", "album-copy"}) {
            write_varied(root + "/" + d + "/one.jpg", 300000, 'a');
            write_varied(root + "/" + d + "/two.jpg", 200000, 'b');
        }
        write_varied(root + "/loose/report.pdf", 3 * MiB, 'r');
        write_varied(root + "/notes.txt", 100000, 't');  // the storage view trashes it
        write_varied(root + "/inbox/report (1).pdf", 3 * MiB, 'r');
        write_varied(root + "/inbox/scan.tiff", 6 * MiB, 'n');  // the two folders are not alike
        write_file(root + "/web/package.json", 10, 'q');
        write_file(root + "/web/node_modules/.package-lock.json", 50, 'q');
        write_file(root + "/web/node_modules/dep/index.js", 90000, 'q');
        write_file(home() + "/.cache/app-a/blob", 3 * MiB, 'c');
        // Untouched for a year: "Select all safe" takes it.
        const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
        for (const auto& e : std::filesystem::recursive_directory_iterator(QFile::encodeName(root + "/web").toStdString()))
            std::filesystem::last_write_time(e.path(), old);
        std::filesystem::last_write_time(QFile::encodeName(root + "/web").toStdString(), old);

        Prefs prefs;
        prefs.developer = true;
        QVERIFY(open_scanned(root, prefs));
        use_fake_tmp(view()->sys(), tmp_.filePath("tmp"));
    }

    void storage_by_accessibility() {
        QVERIFY(wait_item("chart-bar"));
        check_tree();
        QVERIFY(state("mode-0").checked);
        QVERIFY(!state("mode-1").checked);
        // Choices, not plain buttons; Toggle chooses as Press does.
        for (const char* name : {"mode-0", "mode-2", "view-0", "view-1"}) QCOMPARE(role(name), QAccessible::RadioButton);
        QVERIFY(state("view-0").checked && state("view-0").checkable);
        toggle("view-1");
        QTRY_COMPARE_WITH_TIMEOUT(ready().chart.view_mode, ViewMode::Treemap, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(state("view-1").checked && !state("view-0").checked, TIMEOUT_MS);
        // At the root there is nowhere to go back to.
        QVERIFY(state("back").disabled);

        press("view-1");
        QTRY_COMPARE_WITH_TIMEOUT(ready().chart.view_mode, ViewMode::Treemap, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(state("view-1").checked && !state("view-0").checked, TIMEOUT_MS);
        press("view-0");
        QTRY_COMPARE_WITH_TIMEOUT(ready().chart.view_mode, ViewMode::Sunburst, TIMEOUT_MS);

        // The colouring menu: opened and chosen from by Press, closed by the choice.
        press("colors");
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<QObject*>("colors-menu")->property("opened").toBool(), TIMEOUT_MS);
        QVERIFY(state("color-1").checkable && !state("color-1").checked);
        press("color-1");
        QTRY_COMPARE_WITH_TIMEOUT(ready().chart.color_mode, ColorMode::FileType, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!w()->findChild<QObject*>("colors-menu")->property("visible").toBool(), TIMEOUT_MS);

        // A row of the largest items opens its folder, and back returns.
        const NodeId album = id_of(*ready().scan.tree, "album", ready().chart.root);
        QVERIFY(album != NO_NODE);
        press(QStringLiteral("row-%1").arg(album));
        QTRY_COMPARE_WITH_TIMEOUT(ready().chart.focus, album, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!state("back").disabled, TIMEOUT_MS);
        press("back");
        QTRY_COMPARE_WITH_TIMEOUT(ready().chart.focus, ready().chart.root, TIMEOUT_MS);
        check_tree();

        // A row's context menu by ShowMenu, its "Move to Trash", then the dialog's OK.
        const NodeId notes = id_of(*ready().scan.tree, "notes.txt", ready().chart.root);
        QVERIFY(notes != NO_NODE);
        act(QStringLiteral("row-%1").arg(notes), QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<QObject*>("storage-menu")->property("opened").toBool(), TIMEOUT_MS);
        press(QStringLiteral("menu-%1").arg(int(MenuAction::Trash)));
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<QObject*>("trash-dialog")->property("opened").toBool(), TIMEOUT_MS);
        // Return answers the focused default, Cancel: nothing is moved.
        QTRY_VERIFY_WITH_TIMEOUT(item("trash-cancel")->hasActiveFocus(), TIMEOUT_MS);
        QTest::keyClick(w(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!w()->findChild<QObject*>("trash-dialog")->property("visible").toBool(), TIMEOUT_MS);
        QVERIFY(QFile::exists(home() + "/work/notes.txt"));
        act(QStringLiteral("row-%1").arg(notes), QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<QObject*>("storage-menu")->property("opened").toBool(), TIMEOUT_MS);
        press(QStringLiteral("menu-%1").arg(int(MenuAction::Trash)));
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<QObject*>("trash-dialog")->property("opened").toBool(), TIMEOUT_MS);
        // Behind the dialog nothing can be pressed, even the mode switch.
        QVERIFY(state("mode-1").disabled && !state("trash-ok").disabled);
        press("mode-1");
        QTest::qWait(100);
        QCOMPARE(view()->mode(), Mode::Storage);
        press("trash-ok");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(trashed("notes.txt")), TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(id_of(*ready().scan.tree, "notes.txt", ready().chart.root), NO_NODE, TIMEOUT_MS);
        QVERIFY(!QFile::exists(home() + "/work/notes.txt"));
        check_tree();
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    void duplicates_by_accessibility() {
        press("mode-1");
        QTRY_COMPARE_WITH_TIMEOUT(view()->mode(), Mode::Dupes, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(state("mode-1").checked && !state("mode-0").checked, TIMEOUT_MS);
        press("dupes-start");
        QVERIFY(wait_item("cmp-g-0"));
        const auto& results = std::get<DupeResults>(ready().modes.dupes);
        QCOMPARE(results.tab, Tab::Folders);
        QVERIFY(state("tab-0").checked && !state("tab-1").checked);
        QCOMPARE(role("tab-0"), QAccessible::PageTab);
        QVERIFY(state("tab-0").selected && !state("tab-1").selected);
        check_tree();
        // Nothing selected: the footer's buttons do nothing and say so.
        QVERIFY(state("dupes-trash").disabled);
        QVERIFY(state("dupes-clear").disabled);

        // The warning is listed exactly while it is shown.
        const QString warning = QStringLiteral("Careful – deleting may break programs.");
        QVERIFY(!listed(warning));
        toggle("unlock-embedded");
        QTRY_VERIFY_WITH_TIMEOUT(results.unlock_embedded, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(state("unlock-embedded").checked && listed(warning), TIMEOUT_MS);
        press("unlock-embedded");
        QTRY_VERIFY_WITH_TIMEOUT(!results.unlock_embedded, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!state("unlock-embedded").checked && !listed(warning), TIMEOUT_MS);

        // The comparison: opened, its running text gone from the tree once it ends, and back.
        press("cmp-g-0");
        QVERIFY(wait_item("compare-back"));
        QTRY_VERIFY_WITH_TIMEOUT(item("diff"), TIMEOUT_MS);
        QVERIFY(!listed(QStringLiteral("Comparing the folders file by file …")));
        check_tree();
        press("compare-back");
        QVERIFY(wait_item("cmp-g-0"));

        // The Files tab: a copy's box shows the selection however it is toggled, the locked last copy
        // reports disabled and cannot be ticked, and "Clear selection" clears the ticks.
        press("tab-1");
        QTRY_COMPARE_WITH_TIMEOUT(results.tab, Tab::Files, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(state("tab-1").checked && !state("tab-0").checked, TIMEOUT_MS);
        const auto shown = DupeResults::visible_files(results);
        QVERIFY2(!shown.empty(), qPrintable(QStringLiteral("%1 groups, min %2").arg(results.report.files.size()).arg(results.min_size)));
        const FileGroup& group = results.report.files[shown[0]];
        QCOMPARE(group.members.size(), size_t(2));
        const NodeId loose = group.members[0].node, inbox = group.members[1].node;
        const QString loose_path = QString::fromStdString(ready().scan.tree->path(loose));
        const QString loose_name = QFileInfo(loose_path).fileName();
        const QString a = QStringLiteral("m-%1").arg(loose), b = QStringLiteral("m-%1").arg(inbox);
        QVERIFY(wait_item(a));
        toggle(a);
        QTRY_VERIFY_WITH_TIMEOUT(results.checked_files.count(loose), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(state(a).checked, TIMEOUT_MS);
        QVERIFY(text_of("dupes-selection").startsWith(QStringLiteral("1 file selected")));
        QVERIFY(state(b).disabled);
        toggle(b);
        press(b);
        QTest::qWait(100);
        QVERIFY(!results.checked_files.count(inbox));
        QVERIFY(!state(b).checked);
        QVERIFY(!state("dupes-clear").disabled);
        press("dupes-clear");
        QTRY_VERIFY_WITH_TIMEOUT(results.checked_files.empty(), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!state(a).checked && !state(b).disabled, TIMEOUT_MS);
        QVERIFY(state("dupes-trash").disabled);

        // A trash run: asked, cancelled, asked again and confirmed.
        press(a);
        QTRY_VERIFY_WITH_TIMEOUT(!state("dupes-trash").disabled, TIMEOUT_MS);
        press("dupes-trash");
        QVERIFY(wait_item("trash-cancel"));
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<QObject*>("trash-dialog")->property("opened").toBool(), TIMEOUT_MS);
        // Cancel has the focus, and shows it with its ring however the dialog was opened.
        QTRY_VERIFY_WITH_TIMEOUT(item("trash-cancel")->hasActiveFocus(), TIMEOUT_MS);
        QVERIFY(item("trash-cancel")->property("visualFocus").toBool());
        check_tree();
        press("trash-cancel");
        QTRY_VERIFY_WITH_TIMEOUT(!item("trash-cancel"), TIMEOUT_MS);
        QVERIFY(QFileInfo::exists(loose_path));
        press("dupes-trash");
        QVERIFY(wait_item("trash-ok"));
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<QObject*>("trash-dialog")->property("opened").toBool(), TIMEOUT_MS);
        press("trash-ok");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(trashed(loose_name)), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!ready().scan.tree->is_live(loose), TIMEOUT_MS);
        press("tab-0");
        QTRY_COMPARE_WITH_TIMEOUT(results.tab, Tab::Folders, TIMEOUT_MS);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    // At the smallest window, Tab through the Files tab's filters and cards: every stop is in view.
    void keyboard_stops_stay_in_view() {
        w()->resize(760, 480);
        press("tab-1");
        QVERIFY(wait_item("dupes-list"));
        QQuickItem* list = item("dupes-list");
        QTRY_VERIFY_WITH_TIMEOUT(list->height() < 300, TIMEOUT_MS);
        list->setProperty("contentY", list->property("contentHeight").toReal());
        item("hide-nested")->forceActiveFocus(Qt::TabFocusReason);
        check_tab_stops(12);
        // The Folders tab: its list and the list's loader take no stop of their own.
        press("tab-0");
        QVERIFY(wait_item("folders-list"));
        item("similarity")->forceActiveFocus(Qt::TabFocusReason);
        check_tab_stops(12);
        w()->resize(1200, 820);
    }

    void clean_up_by_accessibility() {
        press("mode-2");
        QTRY_COMPARE_WITH_TIMEOUT(view()->mode(), Mode::Clean, TIMEOUT_MS);
        QVERIFY(wait_item("sys-item-app-caches/app-a"));
        QVERIFY(state("clean-tab-0").checked);
        QCOMPARE(role("clean-tab-1"), QAccessible::PageTab);
        QVERIFY(state("sys-item-app-caches/app-a").checked);
        check_tree();
        press("sys-clear-selection");
        QTRY_VERIFY_WITH_TIMEOUT(!state("sys-item-app-caches/app-a").checked, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(state("sys-clean").disabled && state("sys-clear-selection").disabled, TIMEOUT_MS);
        toggle("sys-item-app-caches/app-a");
        QTRY_VERIFY_WITH_TIMEOUT(state("sys-item-app-caches/app-a").checked, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!state("sys-clean").disabled, TIMEOUT_MS);
        press("sys-clean");
        QVERIFY(wait_item("sys-confirm-cancel"));
        press("sys-confirm-cancel");
        QTRY_VERIFY_WITH_TIMEOUT(!item("sys-confirm-cancel"), TIMEOUT_MS);
        QVERIFY(QFile::exists(home() + "/.cache/app-a/blob"));
        press("sys-clean");
        QVERIFY(wait_item("sys-confirm-ok"));
        press("sys-confirm-ok");
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(home() + "/.cache/app-a/blob"), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!view()->sys()->clean_polling() && item("sys-again"), TIMEOUT_MS);

        // Development: a search, "Select all safe", and a trash run.
        press("clean-tab-1");
        QTRY_VERIFY_WITH_TIMEOUT(state("clean-tab-1").checked && !state("clean-tab-0").checked, TIMEOUT_MS);
        // The first visit searches by itself.
        QVERIFY(wait_item("clean-select-safe"));
        const NodeId web = id_of(*ready().scan.tree, "web/node_modules", ready().chart.root);
        const auto& results = std::get<CleanResults>(ready().modes.clean);
        QVERIFY(state("clean-trash").disabled);
        check_tree();
        press("clean-select-safe");
        QTRY_VERIFY_WITH_TIMEOUT(results.selected.count(web), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(state(QStringLiteral("c-%1").arg(web)).checked, TIMEOUT_MS);
        toggle(QStringLiteral("c-%1").arg(web));
        QTRY_VERIFY_WITH_TIMEOUT(!results.selected.count(web), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!state(QStringLiteral("c-%1").arg(web)).checked, TIMEOUT_MS);
        toggle(QStringLiteral("c-%1").arg(web));
        QTRY_VERIFY_WITH_TIMEOUT(!state("clean-trash").disabled, TIMEOUT_MS);
        press("clean-trash");
        QVERIFY(wait_item("clean-trash-ok"));
        press("clean-trash-ok");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(trashed("node_modules")), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("c-%1").arg(web)), TIMEOUT_MS);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    void settings_and_licences_by_accessibility() {
        press("settings");
        QVERIFY(wait_item("settings-title"));
        check_tree();
        // The window behind the modal dialog reads as disabled and ignores Press, until it closes.
        const Mode mode = view()->mode();
        QVERIFY(state("mode-0").disabled && state("settings").disabled && !state("set-look-0").disabled);
        press("mode-0");
        press("mode-1");
        QTest::qWait(100);
        QCOMPARE(view()->mode(), mode);
        QVERIFY(state("set-look-0").checked && !state("set-look-2").checked);
        press("set-look-2");
        QTRY_VERIFY_WITH_TIMEOUT(Theme::instance().dark(), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(state("set-look-2").checked && !state("set-look-1").checked, TIMEOUT_MS);
        press("set-look-0");
        QTRY_VERIFY_WITH_TIMEOUT(!Theme::instance().dark(), TIMEOUT_MS);

        // The switch: Toggle and Press both go through the setting, and it shows the saved value.
        QVERIFY(state("set-developer").checked);
        toggle("set-developer");
        QTRY_VERIFY_WITH_TIMEOUT(!prefs_global::get()->developer, TIMEOUT_MS);
        QVERIFY(!state("set-developer").checked);
        press("set-developer");
        QTRY_VERIFY_WITH_TIMEOUT(prefs_global::get()->developer, TIMEOUT_MS);
        QVERIFY(state("set-developer").checked);

        // The licences, opened by Return on the focused button: a search typed through the text
        // interface, a package chosen, closed. The settings beneath are out of reach meanwhile.
        item("set-licenses")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w(), Qt::Key_Return);
        QVERIFY(wait_item("lic-summary"));
        QVERIFY(state("settings-close").disabled && !state("licenses-close").disabled);
        press("settings-close");
        QTest::qWait(100);
        QVERIFY(item("settings-title"));
        const QString none = QStringLiteral("No matches");
        QVERIFY(!listed(none));
        check_tree();
        iface("lic-search")->setText(QAccessible::Value, QStringLiteral("zzz-none"));
        QTRY_VERIFY_WITH_TIMEOUT(listed(none), TIMEOUT_MS);
        iface("lic-search")->setText(QAccessible::Value, QStringLiteral("qt6-"));
        QTRY_VERIFY_WITH_TIMEOUT(!listed(none), TIMEOUT_MS);
        QQuickItem* list = wait_item("lic-list");
        QTRY_VERIFY_WITH_TIMEOUT(list->property("count").toInt() > 1, TIMEOUT_MS);
        QString second;
        for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems())
            if (row->objectName().startsWith("lic-pkg-") && row->property("name").toString() != text_of("lic-name"))
                second = row->objectName();
        QVERIFY(!second.isEmpty());
        press(second);
        QTRY_VERIFY_WITH_TIMEOUT(state(second).selected, TIMEOUT_MS);
        QCOMPARE(text_of("lic-name").section(' ', 0, 0), item(second)->property("name").toString());
        press("licenses-close");
        QTRY_VERIFY_WITH_TIMEOUT(!item("lic-summary"), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!state("settings-close").disabled, TIMEOUT_MS);
        press("settings-close");
        QTRY_VERIFY_WITH_TIMEOUT(!item("settings-title"), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!state("mode-1").disabled, TIMEOUT_MS);
        press(mode == Mode::Storage ? "mode-1" : "mode-0");
        QTRY_VERIFY_WITH_TIMEOUT(view()->mode() != mode, TIMEOUT_MS);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }
};

int main(int argc, char** argv) {
    qttest::collect_warnings();
    QGuiApplication app(argc, argv);
    AccessibleWindowTest test;
    const int status = QTest::qExec(&test, argc, argv);
    TrashQueue::instance().wait_idle();
    return status;
}

#include "test_shell_a11y_xvfb.moc"
