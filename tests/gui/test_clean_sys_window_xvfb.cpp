// The System tab in the real main window under Xvfb: a measurement of a fake home (HOME and the XDG
// folders on temporary ones, the temporary-files target on a temporary folder, a fake ps), one
// cache unticked, the cleaning confirmed, the other cache gone from the disk and from the screen
// measured again, and the notifications in their order.
#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "gui/app/i18n.h"
#include "gui/app/shutdown.h"
#include "gui/clean/sys_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/shell.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"
#include "qt_warnings.h"
#include "storage_support.h"
#include "support/window_home.h"
#include "window_driver.h"

using namespace qorv;
using namespace qorv::storagetest;
using namespace qorv::windowtest;
using qorv::testing::find_visible;

class SysWindowTest : public QObject, protected ShellDriver {
    Q_OBJECT

public:
    SysWindowTest() : ShellDriver("sys-window") {}

private:
    // Ticks the trash, below the visible part (focus brings it into view), and confirms the clean.
    bool clean_the_trash_too() {
        item("sys-item-trash")->forceActiveFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([&] { return item("sys-item-trash")->mapToScene(QPointF(0, 0)).y() + 20 < w()->height(); }, TIMEOUT_MS))
            return false;
        click("sys-item-trash");
        if (!QTest::qWaitFor([&] { return item("sys-clean")->isEnabled(); }, TIMEOUT_MS)) return false;
        click("sys-clean");
        if (!wait_item("sys-confirm-ok")) return false;
        click("sys-confirm-ok");
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        qttest::collect_warnings();
        QVERIFY(tmp_.set_up());
    }

    void measure_clean_one_cache_and_measure_again() {
        if (session_unseen()) QSKIP("this sandbox cannot see the session's programs: nothing is offered");
        const QString home = tmp_.filePath("home");
        write_file(home + "/.cache/app-a/blob", 3 * MiB, 'a');
        write_file(home + "/.cache/app-b/blob", 2 * MiB, 'b');
        write_file(home + "/.local/share/Trash/files/old.txt", 4096, 'o');
        QVERIFY(open_scanned(home));
        use_fake_tmp(view()->mode_view<SysView>(), tmp_.filePath("tmp"));
        Notifications::instance().clear();

        // Choosing the mode measures; both caches are preselected, the trash is not. (The toolkit
        // keeps caches of its own in the fake home too.)
        click("mode-2");
        QVERIFY(wait_item("sys-item-app-caches/app-b"));
        QVERIFY(item("sys-item-app-caches/app-a")->property("checked").toBool());
        QVERIFY(item("sys-item-app-caches/app-b")->property("checked").toBool());
        QVERIFY(!item("sys-item-trash")->property("checked").toBool());

        click("sys-clear-selection");
        QTRY_COMPARE_WITH_TIMEOUT(text_of("sys-footer"), QStringLiteral("0 selected · 0 B freed"), TIMEOUT_MS);
        QVERIFY(!item("sys-clean")->isEnabled());
        click("sys-item-app-caches/app-a");
        QTRY_COMPARE_WITH_TIMEOUT(text_of("sys-footer"), QStringLiteral("1 selected · 3.0 MiB freed"), TIMEOUT_MS);
        QVERIFY(!item("sys-item-app-caches/app-b")->property("checked").toBool());
        QVERIFY(!item("sys-cat-AppCache")->property("checked").toBool());

        click("sys-clean");
        QVERIFY(wait_item("sys-confirm-ok"));
        QCOMPARE(text_of("sys-confirm-title"), QStringLiteral("Free 3.0 MiB?"));
        click("sys-confirm-ok");

        // The run ends, the notes come, and the screen shows a new measurement without app-a.
        QTRY_VERIFY_WITH_TIMEOUT(notes().size() >= 2, TIMEOUT_MS);
        QCOMPARE(notes(), (QStringList{"2 3.0 MiB freed",
                                       "1 Part of it was in the scanned folder. “Scan again” updates the view."}));
        QVERIFY(!QFile::exists(home + "/.cache/app-a/blob"));
        QVERIFY(QFile::exists(home + "/.cache/app-b/blob"));
        QVERIFY(QFile::exists(home + "/.local/share/Trash/files/old.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(item("sys-item-app-caches/app-b") && !item("sys-item-app-caches/app-a"), TIMEOUT_MS);
        // A fresh preselection: app-b is ticked again.
        QTRY_VERIFY_WITH_TIMEOUT(item("sys-item-app-caches/app-b")->property("checked").toBool(), TIMEOUT_MS);
        QVERIFY(!view()->mode_view<SysView>()->clean_polling());
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    // At the window's smallest size the list scrolls: a control that the keyboard reaches below the
    // visible part is brought into view.
    void keyboard_focus_scrolls_the_list() {
        QVERIFY(shell_);
        const QString home = tmp_.filePath("home");
        for (int k = 0; k < 12; ++k) write_file(home + QStringLiteral("/.cache/more-%1/blob").arg(k, 2, 10, QChar('0')), 2 * MiB, 'm');
        click("sys-again");
        QVERIFY(wait_item("sys-show-app-caches/more-11"));
        w()->resize(760, 480);
        QQuickItem* list = item("sys-list");
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(list->height() < 400, TIMEOUT_MS);
        QQuickItem* last = item("sys-show-trash");
        QVERIFY(last);
        auto in_view = [&] {
            const QPointF p = last->mapToItem(list, QPointF(0, 0));
            return p.y() >= 0 && p.y() + last->height() <= list->height();
        };
        QVERIFY(!in_view());
        last->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(in_view(), TIMEOUT_MS);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    // A clean that empties a whole category takes its card away while the run's rows change: no card
    // may read a row that went.
    void a_card_that_goes_reads_no_row() {
        QVERIFY(shell_);
        w()->resize(1280, 900);
        click("sys-again");
        QVERIFY(wait_item("sys-item-trash"));
        for (int k = 0; k < 6; ++k) write_file(tmp_.filePath("home") + QStringLiteral("/.cache/gone-%1/blob").arg(k), MiB, 'g');
        click("sys-again");
        QVERIFY(wait_item("sys-item-app-caches/gone-5"));
        QVERIFY(clean_the_trash_too());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(tmp_.filePath("home") + "/.local/share/Trash/files/old.txt"), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(item("sys-again") && !item("sys-item-trash"), TIMEOUT_MS);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    // Quitting cancels a run of the trash: what it set aside goes back at once, so that every entry is whole
    // under its own name beside its record, or gone with it, by the time the quit's wait ends.
    void a_quit_leaves_the_trash_whole() {
        QVERIFY(shell_);
        const QString trash = tmp_.filePath("home") + "/.local/share/Trash/";
        constexpr int N = 3000;
        for (int k = 0; k < N; ++k) {
            write_file(trash + QStringLiteral("files/e%1").arg(k), 10, 'e');
            write_file(trash + QStringLiteral("info/e%1.trashinfo").arg(k), 10, 'i');
        }
        click("sys-again");
        QVERIFY(wait_item("sys-item-trash"));
        click("sys-clear-selection");
        QVERIFY(clean_the_trash_too());
        shutdown::cancel_watched();  // what Ctrl+Q does before its wait
        QTRY_VERIFY_WITH_TIMEOUT(!view()->mode_view<SysView>()->clean_polling(), 3000);
        int whole = 0;
        for (const QString& name : QDir(trash + "files").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QVERIFY2(!name.startsWith(".qorv-aside-"), qPrintable(name));
            QVERIFY2(QFile::exists(trash + "info/" + name + ".trashinfo"), qPrintable(name));
            ++whole;
        }
        QCOMPARE(QDir(trash + "info").entryList(QDir::Files).size(), whole);
        QVERIFY(whole > 0);
    }

    // While the run goes on the focus is on its Cancel, which says how far the run got; Cancel stops
    // the run before its next item, and the focus comes back to the results measured again.
    void a_run_says_how_far_and_stops_on_cancel() {
        QVERIFY(shell_);
        const QString home = tmp_.filePath("home");
        write_file(home + "/.cache/kept-a/blob", 2 * MiB, 'k');
        write_file(home + "/.cache/kept-b/blob", 2 * MiB, 'k');
        click("sys-again");
        QVERIFY(wait_item("sys-item-app-caches/kept-b"));
        QTRY_VERIFY_WITH_TIMEOUT(item("sys-clean")->isEnabled(), TIMEOUT_MS);
        Notifications::instance().clear();
        // The two caches and whatever else the home preselects: the run counts every item chosen.
        const QString chosen = text_of("sys-footer").section(QLatin1Char(' '), 0, 0);
        QVERIFY2(chosen.toInt() >= 2, qPrintable(text_of("sys-footer")));
        // The run queues behind every move to the trash: one held here keeps it from starting.
        std::atomic<bool> release = false;
        auto held = TrashQueue::instance().run([&release] {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return 0;
        });
        item("sys-clean")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w(), Qt::Key_Space);
        QVERIFY(wait_item("sys-confirm-ok"));
        click("sys-confirm-ok");
        QTRY_VERIFY_WITH_TIMEOUT(w()->activeFocusItem() && w()->activeFocusItem()->objectName() == "sys-cancel", TIMEOUT_MS);
        QAccessibleInterface* cancel = QAccessible::queryAccessibleInterface(item("sys-cancel"));
        QVERIFY(cancel);
        QCOMPARE(cancel->role(), QAccessible::Button);
        // Held in the queue: none of them done yet.
        QCOMPARE(text_of("sys-footer"), QStringLiteral("Cleaning \u2026 0 of %1").arg(chosen));
        QCOMPARE(cancel->text(QAccessible::Description), text_of("sys-footer"));
        QVERIFY(item("sys-cancel")->property("visualFocus").toBool());
        if (const QString dir = qEnvironmentVariable("QORV_SHOTS"); !dir.isEmpty()) {
            for (const QSize size : {QSize(760, 480), QSize(1280, 900)}) {
                w()->resize(size);
                QTest::qWait(300);
                w()->grabWindow().save(QStringLiteral("%1/sys-cancel-%2.png").arg(dir).arg(size.width()));
            }
        }
        QTest::keyClick(w(), Qt::Key_Space);
        release = true;
        QTRY_COMPARE_WITH_TIMEOUT(notes(), QStringList{"1 The system cleaning was cancelled; what is shown is measured again"},
                                  TIMEOUT_MS);
        QVERIFY(QFile::exists(home + "/.cache/kept-a/blob"));
        QVERIFY(QFile::exists(home + "/.cache/kept-b/blob"));
        QTRY_VERIFY_WITH_TIMEOUT(!view()->mode_view<SysView>()->clean_polling() && item("sys-item-app-caches/kept-b"), TIMEOUT_MS);
        // Back on a result, where the keyboard goes on.
        auto on_a_result = [&] {
            for (QQuickItem* it = w()->activeFocusItem(); it; it = it->parentItem())
                if (it->objectName() == "sys-list") return it != w()->activeFocusItem();
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(on_a_result(), TIMEOUT_MS);
        QVERIFY(!item("sys-cancel"));
        QTRY_VERIFY_WITH_TIMEOUT(held.isFinished(), TIMEOUT_MS);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    SysWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_clean_sys_window_xvfb.moc"
