// The real main window under Xvfb driven the way a screen reader drives it: on the accessibility bus
// (with_atspi.sh), through the accessibility interfaces alone. Every press and toggle must do what a
// click does, a check box must show the selection's state however it was toggled, a control that does
// nothing must report itself disabled, a choice reads as a radio button or a tab with the chosen one
// checked, nothing behind a modal dialog may be pressed, nothing hidden may be listed, and what a
// screen reader names or announces by its role (dialogs, menus, lists, scroll bars, progress bars,
// the chart, notifications) has a name, and the dialogs say that they are modal.
// HOME, the trash and the caches are temporary; a fake ps keeps the real process list out.
#include <QAccessible>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <chrono>
#include <filesystem>
#include <functional>

#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/dupes/mode_state.h"
#include "gui/app/i18n.h"
#include "gui/app/storage/chart.h"
#include "gui/app/storage/menu.h"
#include "gui/app/storage/mode_state.h"
#include "gui/clean/dev_view.h"
#include "gui/clean/sys_view.h"
#include "gui/shell/accessible_item.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/settings/settings.h"
#include "gui/shell/shell.h"
#include "gui/shell/theme.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"
#include "gui/storage/storage_view.h"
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

    // The actions the bridge to the bus offers a screen reader: the item's own, and "Increase" and
    // "Decrease" for everything with a value.
    static QStringList offered_actions(QAccessibleInterface* i) {
        QStringList names = i->actionInterface() ? i->actionInterface()->actionNames() : QStringList();
        if (i->valueInterface())
            for (const QString& a : {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()})
                if (!names.contains(a)) names << a;
        return names;
    }
    static bool offers_change(QAccessibleInterface* i) {
        const QStringList names = offered_actions(i);
        return names.contains(QAccessibleActionInterface::increaseAction()) ||
               names.contains(QAccessibleActionInterface::decreaseAction());
    }

    // Every interface of the window's tree, depth first.
    static void collect(QAccessibleInterface* at, QList<QAccessibleInterface*>& out) {
        for (int i = 0; i < at->childCount(); ++i)
            if (QAccessibleInterface* c = at->child(i)) {
                out.append(c);
                collect(c, out);
            }
    }
    // The window point in the middle of the node's sunburst segment.
    QPoint segment(NodeId node) {
        auto* storage = item("storage-screen")->property("storage").value<StorageView*>();
        const ChartBounds b = storage->host()->caches().bounds;
        const chart::Radii rr = chart::radii(b, chart::max_ring(chart_of(ready()).arcs));
        for (const auto& a : chart_of(ready()).arcs) {
            if (a.target != HIT_NODE || a.node != node || a.ring == 0) continue;
            const chart::Band band = chart::ring_band(rr, a.ring);
            const float radius = (band.inner + band.outer) / 2, angle = (a.start + a.end) / 2;
            return QPointF(rr.cx + radius * std::sin(angle), rr.cy - radius * std::cos(angle)).toPoint();
        }
        qFatal("no segment for %u", node);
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
    // The interface of a popup's frame (its item has the popup as parent), once listed.
    QAccessibleInterface* popup_iface(const QString& name) {
        QObject* popup = w()->findChild<QObject*>(name);
        if (!popup) return nullptr;
        for (QAccessibleInterface* i : tree())
            if (i->object() && i->object()->parent() == popup && i->object()->inherits("QQuickPopupItem")) return i;
        return nullptr;
    }
    // What the bridge to the bus hears of `object` while `run` runs: each event with the description it
    // carries then.
    struct Heard {
        QAccessible::Event type;
        QString description;
    };
    static QList<Heard> heard(QObject* object, const std::function<void()>& run) {
        static QObject* watched = nullptr;
        static QList<Heard>* out = nullptr;
        QList<Heard> said;
        watched = object;
        out = &said;
        const QAccessible::UpdateHandler bridges = QAccessible::installUpdateHandler([](QAccessibleEvent* e) {
            if (e->object() == watched) out->append({e->type(), e->accessibleInterface()->text(QAccessible::Description)});
        });
        run();
        QAccessible::installUpdateHandler(bridges);
        watched = nullptr;
        return said;
    }
    static QStringList descriptions(const QList<Heard>& said) {
        QStringList out;
        for (const Heard& h : said)
            if (h.type == QAccessible::DescriptionChanged) out << h.description;
        return out;
    }

    // What the tree lists is shown, and what cannot be used says so. What a screen reader reads by
    // its name has one; a dialog is modal; no action is offered twice; a scroll bar's value lies in its
    // range; a progress bar offers no change and says how far it is.
    void check_tree() {
        const auto all = tree();
        QVERIFY(all.size() > 5);
        for (QAccessibleInterface* i : all) {
            auto* it = qobject_cast<QQuickItem*>(i->object());
            if (!it) continue;
            QString what = i->text(QAccessible::Name) + " (" + it->objectName() + " " + it->metaObject()->className();
            for (QQuickItem* p = it->parentItem(); p && !p->objectName().isEmpty(); p = p->parentItem())
                what += " in " + p->objectName();
            what += ")";
            QVERIFY2(it->isVisible() && it->opacity() > 0, qPrintable("hidden but listed: " + what));
            QVERIFY2(i->state().disabled == (!it->isEnabled() || behind_modal(it)), qPrintable("disabled state of " + what));
            const QAccessible::Role role = i->role();
            static const QList<QAccessible::Role> named = {
                QAccessible::Dialog,    QAccessible::PopupMenu,    QAccessible::List,
                QAccessible::ScrollBar, QAccessible::ProgressBar,  QAccessible::Chart,
                QAccessible::Grouping,  QAccessible::Notification, QAccessible::AlertMessage};
            if (named.contains(role))
                QVERIFY2(!i->text(QAccessible::Name).trimmed().isEmpty(), qPrintable("unnamed: " + what));
            if (role == QAccessible::Dialog) QVERIFY2(i->state().modal, qPrintable("not modal: " + what));
            // A screen reader offers the actions by their place in the list: each once.
            QStringList actions = offered_actions(i);
            QVERIFY2(actions.removeDuplicates() == 0,
                     qPrintable("an action offered twice: " + what + " " + offered_actions(i).join(',')));
            if (role == QAccessible::ProgressBar) {
                QVERIFY2(!offers_change(i), qPrintable("offers to change its progress: " + what));
                QVERIFY2(i->state().busy || !i->text(QAccessible::Description).isEmpty(), qPrintable("no progress said: " + what));
            }
            if (role == QAccessible::ScrollBar) {
                QAccessibleValueInterface* v = i->valueInterface();
                QVERIFY2(v, qPrintable("no value: " + what));
                const double lo = v->minimumValue().toDouble(), hi = v->maximumValue().toDouble();
                const double now = v->currentValue().toDouble();
                QVERIFY2(v->currentValue().isValid() && lo <= now && now <= hi, qPrintable("value out of range: " + what));
            }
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
        qttest::collect_warnings();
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
        use_fake_tmp(view()->mode_view<SysView>(), tmp_.filePath("tmp"));
    }

    // Controls as Qt Quick Controls make them, in a window of their own: what the window's interfaces
    // add to Qt's. Each case's item is named "it", a popup "p"; min > max means no value is expected.
    // A progress bar has none (the bridge would offer to change it) and says its progress in tenths.
    void plain_controls_data() {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<bool>("changeable");
        const int bar = QAccessible::ProgressBar, scroll = QAccessible::ScrollBar;
        const QString fraction = "ProgressBar { objectName: 'it'; from: %1; to: %2; value: %3; Accessible.name: 'Measuring' }";
        QTest::newRow("bar at 40 of 100") << fraction.arg(0).arg(100).arg(40) << bar << "Measuring" << "40%" << false
                                          << false << 0.0 << 1.0 << 0.0 << false;
        QTest::newRow("bar short of a tenth") << fraction.arg(0).arg(100).arg(49.9) << bar << "Measuring" << "40%" << false
                                              << false << 0.0 << 1.0 << 0.0 << false;
        QTest::newRow("bar of one of four") << fraction.arg(0).arg(4).arg(1) << bar << "Measuring" << "20%" << false
                                            << false << 0.0 << 1.0 << 0.0 << false;
        QTest::newRow("bar at its start") << fraction.arg(0).arg(100).arg(0) << bar << "Measuring" << "0%" << false
                                          << false << 0.0 << 1.0 << 0.0 << false;
        QTest::newRow("bar at its end") << fraction.arg(0).arg(1).arg(1) << bar << "Measuring" << "100%" << false
                                        << false << 0.0 << 1.0 << 0.0 << false;
        QTest::newRow("bar that only shows activity")
            << "ProgressBar { objectName: 'it'; indeterminate: true; Accessible.name: 'Scanning';"
               " Accessible.description: '12 entries' }"
            << bar << "Scanning" << "12 entries" << true << false << 0.0 << 1.0 << 0.0 << false;
        // 2000 px in a 100 px view: the bar is a twentieth of the track.
        const QString list = "Flickable { width: 100; height: 100; contentHeight: 2000; contentY: %1;"
                             " Accessible.role: Accessible.List; Accessible.name: 'Rows';"
                             " ScrollBar.vertical: ScrollBar { objectName: 'it'; policy: ScrollBar.AlwaysOn } }";
        QTest::newRow("scroll bar at the top") << list.arg(0) << scroll << "Rows" << "" << false << false << 0.0 << 0.0
                                               << 0.95 << true;
        QTest::newRow("scroll bar at the end") << list.arg(1900) << scroll << "Rows" << "" << false << false << 0.95 << 0.0
                                               << 0.95 << true;
        const QString popup = "%1 { objectName: 'p'; title: 'Coloring'; modal: %2; Component.onCompleted: open()\n"
                              " %3 { text: 'x' } }";
        QTest::newRow("menu") << popup.arg("Menu", "false", "MenuItem") << int(QAccessible::PopupMenu) << "Coloring" << ""
                              << false << false << 0.0 << 1.0 << 0.0 << false;
        QTest::newRow("modal dialog") << popup.arg("Dialog", "true", "Label") << int(QAccessible::Dialog) << "Coloring"
                                      << "" << false << true << 0.0 << 1.0 << 0.0 << false;
        QTest::newRow("dialog that is not modal") << popup.arg("Dialog", "false", "Label") << int(QAccessible::Dialog)
                                                  << "Coloring" << "" << false << false << 0.0 << 1.0 << 0.0 << false;
    }
    void plain_controls() {
        QFETCH(QString, qml);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, busy);
        QFETCH(bool, modal);
        QFETCH(double, value);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(bool, changeable);
        QQmlApplicationEngine engine;
        engine.loadData(("import QtQuick\nimport QtQuick.Controls\nWindow { width: 300; height: 200; visible: true\n"
                         + qml + "\n}").toUtf8());
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem* it = nullptr;
        if (QObject* popup = window->findChild<QObject*>("p")) {
            QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), TIMEOUT_MS);
            it = popup->property("contentItem").value<QQuickItem*>()->parentItem();
        } else {
            it = window->findChild<QQuickItem*>("it");
        }
        QVERIFY(it);
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(it);
        QVERIFY(i);
        QCOMPARE(int(i->role()), role);
        QCOMPARE(i->text(QAccessible::Name), name);
        QCOMPARE(i->text(QAccessible::Description), description);
        QCOMPARE(bool(i->state().busy), busy);
        QCOMPARE(bool(i->state().modal), modal);
        QCOMPARE(offers_change(i), changeable);
        QAccessibleValueInterface* v = i->valueInterface();
        if (min > max) {
            QVERIFY(!v);
            return;
        }
        QVERIFY(v);
        QTRY_COMPARE_WITH_TIMEOUT(qRound(v->currentValue().toDouble() * 1000), qRound(value * 1000), TIMEOUT_MS);
        QCOMPARE(qRound(v->minimumValue().toDouble() * 1000), qRound(min * 1000));
        QCOMPARE(qRound(v->maximumValue().toDouble() * 1000), qRound(max * 1000));
    }

    // A bar's progress is announced at each new tenth, not on every tick: a run of 100 ticks is told ten
    // times, each time with the tenth reached, and once more when the bar falls back to showing activity.
    void progress_announced_in_tenths() {
        QQmlApplicationEngine engine;
        engine.loadData("import QtQuick\nimport QtQuick.Controls\nWindow { width: 300; height: 100; visible: true\n"
                        "ProgressBar { objectName: 'it'; from: 0; to: 100; value: 0; Accessible.name: 'Measuring' } }");
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem* bar = window->findChild<QQuickItem*>("it");
        QVERIFY(bar);
        QVERIFY(QAccessible::queryAccessibleInterface(bar));  // as the screen reader has it
        const QList<Heard> said = heard(bar, [&] {
            for (int v = 1; v <= 100; ++v) bar->setProperty("value", v);
            bar->setProperty("indeterminate", true);
        });
        QStringList tenths;
        for (int t = 1; t <= 10; ++t) tenths << QString::number(t * 10) + "%";
        tenths << "";
        QCOMPARE(descriptions(said), tenths);
    }

    void storage_by_accessibility() {
        QVERIFY(wait_item("chart-bar"));
        check_tree();
        // The chart: named by its view, described by the focus, and by what the pointer is over.
        QAccessibleInterface* chart = iface("chart-canvas");
        QVERIFY(chart);
        QCOMPARE(chart->role(), QAccessible::Chart);
        QCOMPARE(chart->text(QAccessible::Name), QStringLiteral("Sunburst"));
        // Away from the chart first: the pointer may have been left over it.
        QTest::mouseMove(w(), QPoint(3, w()->height() - 3));
        QTest::mouseMove(w(), QPoint(2, w()->height() - 2));
        const auto size_of = [&](NodeId n) { return QString::fromStdString(i18n::bytes(ready().scan.tree->node(n).disk_bytes)); };
        const NodeId root = ready().place.root;
        const QString at_root = QString::fromStdString(ready().label(root)) + ", " + size_of(root);
        QTRY_COMPARE_WITH_TIMEOUT(chart->text(QAccessible::Description), at_root, TIMEOUT_MS);
        const NodeId inbox = id_of(*ready().scan.tree, "inbox", root);
        QTest::mouseMove(w(), segment(inbox) + QPoint(1, 1));
        QTest::mouseMove(w(), segment(inbox));
        QTRY_COMPARE_WITH_TIMEOUT(chart->text(QAccessible::Description), "inbox, " + size_of(inbox) + " · Folder", TIMEOUT_MS);
        QTest::mouseMove(w(), QPoint(2, w()->height() - 2));
        QTRY_COMPARE_WITH_TIMEOUT(chart->text(QAccessible::Description), at_root, TIMEOUT_MS);
        QVERIFY(state("mode-0").checked);
        QVERIFY(!state("mode-1").checked);
        // Choices, not plain buttons; Toggle chooses as Press does.
        for (const char* name : {"mode-0", "mode-2", "view-0", "view-1"}) QCOMPARE(role(name), QAccessible::RadioButton);
        QVERIFY(state("view-0").checked && state("view-0").checkable);
        toggle("view-1");
        QTRY_COMPARE_WITH_TIMEOUT(chart_of(ready()).view_mode, ViewMode::Treemap, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(state("view-1").checked && !state("view-0").checked, TIMEOUT_MS);
        // At the root there is nowhere to go back to.
        QVERIFY(state("back").disabled);

        press("view-1");
        QTRY_COMPARE_WITH_TIMEOUT(chart_of(ready()).view_mode, ViewMode::Treemap, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(state("view-1").checked && !state("view-0").checked, TIMEOUT_MS);
        press("view-0");
        QTRY_COMPARE_WITH_TIMEOUT(chart_of(ready()).view_mode, ViewMode::Sunburst, TIMEOUT_MS);

        // The colouring menu: opened and chosen from by Press, closed by the choice.
        press("colors");
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<QObject*>("colors-menu")->property("opened").toBool(), TIMEOUT_MS);
        QVERIFY(popup_iface("colors-menu"));
        QCOMPARE(popup_iface("colors-menu")->role(), QAccessible::PopupMenu);
        QCOMPARE(popup_iface("colors-menu")->text(QAccessible::Name), QStringLiteral("Coloring"));
        check_tree();
        QVERIFY(state("color-1").checkable && !state("color-1").checked);
        press("color-1");
        QTRY_COMPARE_WITH_TIMEOUT(chart_of(ready()).color_mode, ColorMode::FileType, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!w()->findChild<QObject*>("colors-menu")->property("visible").toBool(), TIMEOUT_MS);

        // A row of the largest items opens its folder, and back returns.
        const NodeId album = id_of(*ready().scan.tree, "album", ready().place.root);
        QVERIFY(album != NO_NODE);
        press(QStringLiteral("row-%1").arg(album));
        QTRY_COMPARE_WITH_TIMEOUT(ready().place.focus, album, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!state("back").disabled, TIMEOUT_MS);
        press("back");
        QTRY_COMPARE_WITH_TIMEOUT(ready().place.focus, ready().place.root, TIMEOUT_MS);
        check_tree();

        // A row's context menu by ShowMenu, its "Move to Trash", then the dialog's OK.
        const NodeId notes = id_of(*ready().scan.tree, "notes.txt", ready().place.root);
        QVERIFY(notes != NO_NODE);
        act(QStringLiteral("row-%1").arg(notes), QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<QObject*>("storage-menu")->property("opened").toBool(), TIMEOUT_MS);
        // The menu is named after what it is for.
        QVERIFY(popup_iface("storage-menu"));
        QCOMPARE(popup_iface("storage-menu")->text(QAccessible::Name), QStringLiteral("notes.txt"));
        press(QStringLiteral("menu-%1").arg(int(MenuAction::Trash)));
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<QObject*>("trash-dialog")->property("opened").toBool(), TIMEOUT_MS);
        // The dialog: modal, named by its title, and in the window's tree.
        QAccessibleInterface* dialog = popup_iface("trash-dialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->role(), QAccessible::Dialog);
        QVERIFY(dialog->state().modal);
        QCOMPARE(dialog->text(QAccessible::Name), text_of("trash-title"));
        QAccessibleInterface* up = dialog;
        while (up->parent() && up->role() != QAccessible::Window) up = up->parent();
        QCOMPARE(up->object(), w());
        check_tree();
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
        // What was done is announced: a notification, read by its text.
        QTRY_VERIFY_WITH_TIMEOUT(!Notifications::instance().notes().empty(), TIMEOUT_MS);
        const auto& note = Notifications::instance().notes().back();
        QAccessibleInterface* said = iface(QStringLiteral("note-%1").arg(note.id));
        QVERIFY(said);
        QCOMPARE(said->role(), QAccessible::Notification);
        QCOMPARE(said->text(QAccessible::Name), note.text);
        Notifications::instance().push(Notifications::Kind::Error, QStringLiteral("It failed."));
        QAccessibleInterface* alert = iface(QStringLiteral("note-%1").arg(Notifications::instance().notes().back().id));
        QVERIFY(alert);
        QCOMPARE(alert->role(), QAccessible::AlertMessage);
        QCOMPARE(alert->text(QAccessible::Name), QStringLiteral("It failed."));
        // Its text is read once, by the note.
        int reads = 0;
        for (QAccessibleInterface* i : tree()) reads += i->text(QAccessible::Name) == QStringLiteral("It failed.");
        QCOMPARE(reads, 1);
        Notifications::instance().clear();
        QTRY_COMPARE_WITH_TIMEOUT(id_of(*ready().scan.tree, "notes.txt", ready().place.root), NO_NODE, TIMEOUT_MS);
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
        const auto& results = std::get<DupeResults>(ready().modes.state<DupeState>());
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
        // The disabled box says why; one that can be used says nothing.
        QCOMPARE(iface(b)->text(QAccessible::Description), QStringLiteral("Stays: no other copy would be left."));
        QCOMPARE(iface(a)->text(QAccessible::Description), QString());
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
        QTRY_VERIFY_WITH_TIMEOUT(!view()->mode_view<SysView>()->clean_polling() && item("sys-again"), TIMEOUT_MS);

        // Development: a search, "Select all safe", and a trash run.
        press("clean-tab-1");
        QTRY_VERIFY_WITH_TIMEOUT(state("clean-tab-1").checked && !state("clean-tab-0").checked, TIMEOUT_MS);
        // The first visit searches by itself.
        QVERIFY(wait_item("clean-select-safe"));
        const NodeId web = id_of(*ready().scan.tree, "web/node_modules", ready().place.root);
        const auto& results = std::get<DevResults>(ready().modes.state<DevState>());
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
        QCOMPARE(popup_iface("settings-dialog")->text(QAccessible::Name), QStringLiteral("Settings"));
        // Each choice is a group named by its label, and its "System" tells which system it follows.
        const struct {
            const char* group;
            const char* label;
            const char* system;
        } groups[] = {{"set-lang", "Language", "System language"}, {"set-look", "Appearance", "System appearance"}};
        for (const auto& g : groups) {
            QAccessibleInterface* group = iface(g.group);
            QVERIFY(group);
            QCOMPARE(group->role(), QAccessible::Grouping);
            QCOMPARE(group->text(QAccessible::Name), QString::fromUtf8(g.label));
            QAccessibleInterface* system = iface(QStringLiteral("%1-0").arg(g.group));
            QCOMPARE(system->text(QAccessible::Name), QString::fromUtf8(g.system));
            QCOMPARE(system->parent()->object(), group->object());
        }
        // In the smallest window the dialog scrolls: its scroll bar is named too.
        w()->resize(760, 480);
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (QAccessibleInterface* i : tree())
                if (i->role() == QAccessible::ScrollBar) return true;
            return false;
        }(), TIMEOUT_MS);
        check_tree();
        w()->resize(1200, 820);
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
        QCOMPARE(iface("lic-list")->text(QAccessible::Name), QStringLiteral("Packages"));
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

    // A bar that only shows activity is busy and says what runs; it is not heard again on every tick of
    // the counters beside it, or a screen reader would never stop speaking. The scan runs last: it
    // replaces the tree the other cases use.
    void activity_bars_keep_quiet() {
        constexpr int TICKS = 20;
        const auto now = std::chrono::steady_clock::now();
        const auto dupe_search = [&](DupePhase phase) {
            return [&, phase] {
                view()->set_mode(Mode::Dupes);
                DupeSearch& search = ready().modes.state<DupeState>().emplace<DupeSearch>();
                search.started = now;
                search.progress.phase = phase;
                view()->repaint();
            };
        };
        // The search's clock: its text says the time gone, once a second.
        const auto dupe_clock = [&](int k) {
            std::get<DupeSearch>(ready().modes.state<DupeState>()).started = now - std::chrono::seconds(k);
            view()->repaint();
        };
        const struct {
            const char* what;
            const char* bar;
            std::function<void()> show;
            std::function<void(int)> tick;
        } rows[] = {
            {"duplicates before any total is known", "dupes-progress", dupe_search(DupePhase::Sizes), dupe_clock},
            {"duplicates analysed", "dupes-progress", dupe_search(DupePhase::Analyze), dupe_clock},
            // The phase turns to Ready only when the event loop runs: the ticks come first.
            {"a scan", "scan-progress", [&] { view()->start({QFile::encodeName(home() + "/work").toStdString()}); },
             [&](int k) {
                 std::get<PhaseScanning>(view()->phase()).progress = ScanProgress{uint64_t(k), uint64_t(k) << 12, 0};
                 view()->repaint();
             }},
        };
        // Every row is tried, so one run names each bar that speaks.
        QStringList wrong;
        for (const auto& row : rows) {
            row.show();
            QQuickItem* bar = item(row.bar);
            QVERIFY2(bar && bar->property("indeterminate").toBool(), row.what);
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(bar);
            QVERIFY2(i && i->state().busy && !i->text(QAccessible::Name).isEmpty(), row.what);
            const QList<Heard> said = heard(bar, [&] {
                for (int k = 1; k <= TICKS; ++k) row.tick(k);
            });
            QStringList spoken;
            for (const Heard& h : said)
                if (h.type == QAccessible::DescriptionChanged || h.type == QAccessible::ValueChanged ||
                    h.type == QAccessible::NameChanged)
                    spoken << QStringLiteral("%1 \"%2\"").arg(int(h.type), 0, 16).arg(h.description);
            if (!spoken.isEmpty())
                wrong << QStringLiteral("%1: heard %2 times over %3 ticks, last %4")
                             .arg(row.what)
                             .arg(spoken.size())
                             .arg(TICKS)
                             .arg(spoken.back());
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
        QTRY_VERIFY_WITH_TIMEOUT(view()->phase_kind() == AppView::PhaseKind::Ready, TIMEOUT_MS);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    AccessibleWindowTest test;
    const int status = QTest::qExec(&test, argc, argv);
    TrashQueue::instance().wait_idle();
    return status;
}

#include "test_shell_a11y_xvfb.moc"
