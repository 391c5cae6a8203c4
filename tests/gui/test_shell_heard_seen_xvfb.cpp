// The real main window as a screen reader hears it and as a keyboard user sees it: a scan root that
// shows nothing says why, as a failed scan does; the comparison is left by Escape from anywhere in
// it, hands the focus to no unnamed list and names its sections without their arrows; every control
// shows the same ring, clear of what it frames; a notification covers no focused row. HOME and the
// configuration are temporary.
#include <QAccessible>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QtTest>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/app/storage/menu.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/notifications.h"
#include "gui/shell/shell.h"
#include "gui/shell/theme.h"
#include "qt_warnings.h"
#include "storage_support.h"
#include "support/window_home.h"
#include "window_driver.h"

using namespace qorv;
using namespace qorv::storagetest;
using namespace qorv::windowtest;

class HeardSeenTest : public QObject, protected ShellDriver {
    Q_OBJECT

public:
    HeardSeenTest() : ShellDriver("heard-seen-window", SystemAppearance::Scheme::Light) {}

private:
    QQuickItem* focused() { return w()->activeFocusItem(); }
    QString focused_name() {
        QQuickItem* f = focused();
        return f ? f->objectName() : QStringLiteral("(none)");
    }
    static QAccessibleInterface* iface(QQuickItem* it) { return it ? QAccessible::queryAccessibleInterface(it) : nullptr; }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(w(), k, mods); }
    void open_fresh(const QString& root) {
        shell_.reset();
        QVERIFY(open_scanned(root));
    }
    // The focus ring drawn for `control`: an item below it (a child or in its background) that names it
    // as its control, and shows.
    static QQuickItem* ring_of(QQuickItem* control, QQuickItem* at = nullptr) {
        for (QQuickItem* it : (at ? at : control)->childItems()) {
            if (it->property("control").value<QQuickItem*>() == control && it->isVisible()) return it;
            if (QQuickItem* in = ring_of(control, it)) return in;
        }
        return nullptr;
    }
    // The ring shows as every control's does: 2 px in the focus colour.
    static void check_ring(QQuickItem* control) {
        QVERIFY2(control, "no control");
        const QString what = control->objectName();
        QTRY_VERIFY2_WITH_TIMEOUT(control->property("visualFocus").toBool(), qPrintable(what), TIMEOUT_MS);
        QQuickItem* ring = ring_of(control);
        QVERIFY2(ring, qPrintable("no ring on " + what));
        QCOMPARE(QQmlProperty::read(ring, QStringLiteral("border.width")).toReal(), 2.0);
        QCOMPARE(QQmlProperty::read(ring, QStringLiteral("border.color")).value<QColor>(), Theme::instance().focus_ring());
    }
    // With QORV_SHOTS set, the window as it is now, to be looked at.
    void shot(const QString& name) {
        const QString dir = qEnvironmentVariable("QORV_SHOTS");
        if (dir.isEmpty()) return;
        QTest::qWait(300);
        w()->grabWindow().save(dir + "/" + name + ".png");
    }
    // The duplicates of `root`, searched, on the tab asked for.
    void search_duplicates(const QString& root, DupesView::TabValue tab) {
        open_fresh(root);
        click("mode-1");
        click("dupes-start");
        QTRY_VERIFY_WITH_TIMEOUT(view()->mode_view<DupesView>()->state() == DupesView::StateKind::Results, TIMEOUT_MS);
        if (view()->mode_view<DupesView>()->tab() != tab) click(QStringLiteral("tab-%1").arg(int(tab)));
    }

private Q_SLOTS:
    void initTestCase() {
        qttest::collect_warnings();
        QVERIFY(tmp_.set_up());
        QFile config(tmp_.filePath("heard.toml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[duplicates]\nmin_file_size = 4096\nmin_folder_size = 4096\nsimilarity = 0.7\n");
        config.close();
        qputenv("QORV_CONFIG", QFile::encodeName(config.fileName()));
    }
    void init() { qttest::warnings->clear(); }
    void cleanup() { QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n"))); }

    // A root with nothing to chart: an alert says why where it could not be shown (as the failed
    // scan's does), a plain line where the folder is empty; the folder chip, where the focus then
    // waits, says it too.
    void a_root_that_shows_nothing_says_why_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("alert");
        QTest::newRow("a FIFO") << "fifo" << "“%1” is not a folder: there is nothing in it to show" << true;
        QTest::newRow("a file") << "file" << "“%1” is not a folder: there is nothing in it to show" << true;
        QTest::newRow("a folder that cannot be read") << "locked" << "“%1” cannot be read: Permission denied" << true;
        QTest::newRow("an empty folder") << "empty" << "“%1” is empty: there is nothing in it to show" << false;
    }
    void a_root_that_shows_nothing_says_why() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, alert);
        if (kind == "locked" && ::geteuid() == 0) QSKIP("root reads every folder");
        const QString root = tmp_.filePath("nothing-" + kind);
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(root).constData(), 0600), 0);
        } else if (kind == "file") {
            write_file(root, 4096, 'f');
        } else {
            QVERIFY(QDir().mkpath(root));
            if (kind == "locked") QVERIFY(QFile::setPermissions(root, {}));
        }
        open_fresh(root);
        if (kind == "locked") QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString said = text.arg(root);
        QQuickItem* chip = wait_item("root-chip");
        QVERIFY(chip);
        QTRY_COMPARE_WITH_TIMEOUT(focused(), chip, TIMEOUT_MS);
        QCOMPARE(iface(chip)->text(QAccessible::Description), said);
        if (alert) {
            QAccessibleInterface* a = iface(wait_item("chart-unreadable-alert"));
            QVERIFY(a);
            QCOMPARE(a->role(), QAccessible::AlertMessage);
            QCOMPARE(a->text(QAccessible::Name), said);
            QVERIFY(!item("chart-empty"));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(text_of("chart-empty"), said, TIMEOUT_MS);
            QVERIFY(!item("chart-unreadable-alert"));
        }
        shot("nothing-" + kind);
        w()->resize(760, 480);
        shot("nothing-" + kind + "-small");
        shell_.reset();
    }

    // At the smallest window the notification of "Copy path" stands beside the focused row, not over it.
    void a_notification_covers_no_focused_row() {
        const QString root = tmp_.filePath("many");
        for (int k = 0; k < 40; ++k) write_file(QStringLiteral("%1/f%2.bin").arg(root).arg(k, 2, 10, QChar('0')), 4096 * (k + 1), 'm');
        open_fresh(root);
        w()->resize(760, 480);
        QQuickItem* list = wait_item("list");
        QTRY_VERIFY_WITH_TIMEOUT(row_at(list, 0) && focused() == row_at(list, 0), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(list->height() < 400, TIMEOUT_MS);
        // The last row, at the list's lower end.
        key(Qt::Key_End);
        const int last = list->property("count").toInt() - 1;
        QTRY_VERIFY_WITH_TIMEOUT(focused() == row_at(list, last), TIMEOUT_MS);
        Notifications::instance().clear();
        key(Qt::Key_Menu);
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<QObject*>("storage-menu")->property("opened").toBool(), TIMEOUT_MS);
        click(QStringLiteral("menu-%1").arg(int(MenuAction::CopyPath)));
        QTRY_COMPARE_WITH_TIMEOUT(notes(), QStringList{"1 Path copied to the clipboard"}, TIMEOUT_MS);
        const QString note_name = QStringLiteral("note-%1").arg(Notifications::instance().notes().back().id);
        QVERIFY(wait_item(note_name));
        // Laid out and scrolled: the focused row with its ring is clear of the note and shown whole.
        auto clear = [&] {
            QQuickItem* row = focused();
            QQuickItem* note = item(note_name);  // it goes by itself after a while
            return row && note && row == row_at(list, last) && !scene_rect(note).intersects(scene_rect(row)) &&
                   scene_rect(list).contains(scene_rect(row));
        };
        QTRY_VERIFY_WITH_TIMEOUT(clear(), TIMEOUT_MS);
        shot("note-beside-row");
        Notifications::instance().clear();
        w()->resize(1280, 900);
    }

    // The comparison: Escape leaves it from any control in it; no list without a name has the focus
    // on the way in; a section is named by its title alone, its state told as expanded or not; the
    // ring around a section's header stays clear of its sign.
    void the_comparison_by_keys_and_by_ear() {
        const QString root = tmp_.filePath("pair");
        for (const char* side : {"left", "right"})
            for (int i = 0; i < 4; ++i) write_varied(QStringLiteral("%1/%2/same%3.bin").arg(root, side).arg(i), 60000, char('d' + i));
        write_varied(root + "/left/only.bin", 30000, 'p');
        write_varied(root + "/left/diff.bin", 40000, 'x');
        write_varied(root + "/right/diff.bin", 40000, 'y');
        search_duplicates(root, DupesView::TabValue::Folders);
        view()->mode_view<DupesView>()->set_similarity(50);
        QVERIFY(wait_item("cmp-p-0"));

        struct Focused {
            QString name;
            QAccessible::Role role;
            QString said;
        };
        QList<Focused> seen;
        auto watch = connect(w(), &QQuickWindow::activeFocusItemChanged, this, [&] {
            QQuickItem* f = focused();
            QAccessibleInterface* i = iface(f);
            if (f && i) seen.append({f->objectName(), i->role(), i->text(QAccessible::Name)});
        });
        // Each time from another control of the comparison.
        for (const QString& from : {QStringLiteral("sec-Different"), QStringLiteral("sec-OnlyA"), QStringLiteral("toggled")}) {
            seen.clear();
            item("cmp-p-0")->forceActiveFocus(Qt::TabFocusReason);
            key(Qt::Key_Space);
            QTRY_COMPARE_WITH_TIMEOUT(focused_name(), QStringLiteral("compare-back"), TIMEOUT_MS);
            check_ring(item("compare-back"));
            QVERIFY(wait_item("sec-OnlyA"));
            // From the Compare button straight to "Back": the emptied list never has it, not for an instant.
            for (const Focused& f : seen) QVERIFY2(f.role != QAccessible::List, qPrintable("list on the way in: " + f.name + " " + f.said));

            for (const QString& sec : {QStringLiteral("sec-Different"), QStringLiteral("sec-OnlyA")}) {
                QAccessibleInterface* i = iface(item(sec));
                QVERIFY(i);
                const QString name = i->text(QAccessible::Name);
                QVERIFY2(!name.contains(QChar(0x25B8)) && !name.contains(QChar(0x25BE)), qPrintable(name));
                QVERIFY(i->state().expandable && i->state().collapsed);
            }
            QCOMPARE(iface(item("sec-OnlyA"))->text(QAccessible::Name), QStringLiteral("1 file only in A"));

            const QString target = from == "toggled" ? QStringLiteral("sec-OnlyA") : from;
            item(target)->forceActiveFocus(Qt::TabFocusReason);
            if (from == "toggled") {
                key(Qt::Key_Space);
                QTRY_VERIFY_WITH_TIMEOUT(item(target) && iface(item(target))->state().expanded, TIMEOUT_MS);
                QTRY_COMPARE_WITH_TIMEOUT(focused_name(), target, TIMEOUT_MS);
            }
            QQuickItem* header = item(target);
            QTRY_VERIFY_WITH_TIMEOUT(header->property("visualFocus").toBool(), TIMEOUT_MS);
            check_ring(header);
            // The sign as drawn: its ink from the baseline, inside the ring's inner edge.
            QQuickItem* ring = ring_of(header);
            QQuickItem* sign = header->findChild<QQuickItem*>("sec-icon");
            QVERIFY(sign);
            const QFontMetricsF fm(sign->property("font").value<QFont>());
            const QRectF ink = fm.tightBoundingRect(sign->property("text").toString())
                                   .translated(0, sign->baselineOffset());
            const QRectF ink_scene = sign->mapRectToScene(ink);
            // Inside its inner edge, with a gap.
            const QRectF inner = scene_rect(ring).adjusted(4, 4, -4, -4);
            QVERIFY2(inner.contains(ink_scene),
                     qPrintable(QStringLiteral("sign %1,%2 %3x%4 inside ring %5,%6 %7x%8")
                                    .arg(ink_scene.x()).arg(ink_scene.y()).arg(ink_scene.width()).arg(ink_scene.height())
                                    .arg(inner.x()).arg(inner.y()).arg(inner.width()).arg(inner.height())));

            shot("compare-ring-" + from);
            key(Qt::Key_Escape);
            QTRY_VERIFY2_WITH_TIMEOUT(!item("compare-back"), qPrintable("Escape from " + from), TIMEOUT_MS);
            QTRY_COMPARE_WITH_TIMEOUT(focused_name(), QStringLiteral("cmp-p-0"), TIMEOUT_MS);
        }
        disconnect(watch);
    }
    // A card's check box and its buttons show the ring rows and the toolbar show.
    void every_control_shows_one_ring() {
        const QString root = tmp_.filePath("copies");
        write_varied(root + "/a/photo.jpg", 300000, 'a');
        write_varied(root + "/b/photo.jpg", 300000, 'a');
        write_varied(root + "/b/other.bin", 900000, 'z');
        write_varied(root + "/a/more.bin", 700000, 'q');
        search_duplicates(root, DupesView::TabValue::Files);
        QQuickItem* list = wait_item("dupes-list");
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(row_at(list, 0), TIMEOUT_MS);
        QList<QQuickItem*> controls;
        QStringList names;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
            for (QQuickItem* it : at->childItems()) {
                const QString n = it->objectName();
                if (!n.isEmpty()) names << n;
                if (it->isVisible() && (n.startsWith("m-") || n.startsWith("keep-") || n.startsWith("rev-"))) controls << it;
                collect(it);
            }
        };
        // The card's rows as they are made.
        QTRY_VERIFY2_WITH_TIMEOUT((controls.clear(), names.clear(), collect(list), controls.size() >= 3),
                                  qPrintable(names.join(" ")), TIMEOUT_MS);
        for (QQuickItem* c : controls) {
            c->forceActiveFocus(Qt::TabFocusReason);
            check_ring(c);
            shot("ring-" + c->objectName());
        }
        // The toolbar's and a screen's plain buttons too, and the Folders tab's similarity slider.
        for (const char* name : {"dupes-again", "rescan"}) {
            item(name)->forceActiveFocus(Qt::TabFocusReason);
            check_ring(item(name));
        }
        click(QStringLiteral("tab-%1").arg(int(DupesView::TabValue::Folders)));
        QQuickItem* slider = wait_item("similarity");
        QVERIFY(slider);
        slider->forceActiveFocus(Qt::TabFocusReason);
        check_ring(slider);
        shot("ring-similarity");
    }

    // The first card's copies moved by keys: the focus goes on to the card that took its place, in view.
    void after_a_move_the_focus_goes_to_the_next_card() {
        const QString root = tmp_.filePath("cards");
        for (int g = 0; g < 5; ++g) {
            const QString name = QStringLiteral("g%1.bin").arg(g);
            write_varied(root + "/a/" + name, 8192 * (5 - g) + 40000, char('A' + g));
            write_varied(QStringLiteral("%1/o%2/%3").arg(root).arg(g).arg(name), 8192 * (5 - g) + 40000, char('A' + g));
            write_varied(QStringLiteral("%1/o%2/own.bin").arg(root).arg(g), 400000 + 4096 * g, char('a' + g));
        }
        search_duplicates(root, DupesView::TabValue::Files);
        QQuickItem* list = wait_item("dupes-list");
        QTRY_VERIFY_WITH_TIMEOUT(row_at(list, 0) && item("keep-0"), TIMEOUT_MS);
        const int rows = list->property("count").toInt();
        item("keep-0")->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(item("dupes-trash")->isEnabled(), TIMEOUT_MS);
        item("dupes-trash")->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(focused_name(), QStringLiteral("trash-cancel"), TIMEOUT_MS);
        key(Qt::Key_Tab);
        QTRY_COMPARE_WITH_TIMEOUT(focused_name(), QStringLiteral("trash-ok"), TIMEOUT_MS);
        key(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(list->property("count").toInt() < rows, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!item("trash-ok") && item("dupes-trash") && !item("dupes-trash")->isEnabled(), TIMEOUT_MS);
        QTest::qWait(300);
        // A card is its head and a row per copy: the focus is in the card now first.
        QTRY_VERIFY2_WITH_TIMEOUT(row_index(list, focused()) >= 0 && row_index(list, focused()) <= 2,
                                  qPrintable(QStringLiteral("row %1").arg(row_index(list, focused()))), TIMEOUT_MS);
        QVERIFY2(focused()->property("visualFocus").toBool(), qPrintable(focused_name()));
        QVERIFY(scene_rect(list).contains(scene_rect(focused())));
        shot("after-move");
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    HeardSeenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell_heard_seen_xvfb.moc"
