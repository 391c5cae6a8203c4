// The Duplicates mode's Folders tab in the real main window under Xvfb: a search finds two
// identical folders, one is ticked and trashed through the confirmation dialog, and afterwards the
// folder is in the trash, gone from the chart and from the findings.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include "gui/app/dupes/mode_state.h"
#include "gui/app/i18n.h"
#include "gui/app/storage/mode_state.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/shell.h"
#include "gui/shell/theme.h"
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

namespace {

// Created at the top of main and deleted at its end, so it is valid throughout both tests. The
// first test looks in it for the trashed folder.
QTemporaryDir* data_home = nullptr;

}  // namespace

// Each test writes its own tree under tmp_, scans it, runs a duplicate search, ticks one copy,
// confirms the dialog and waits for that copy's node to stop being live before it checks the
// results. The tests share one Notifications instance and one list of collected warnings, and each
// ends by requiring that list to be empty.
class DupesTrashWindowTest : public QObject, protected ShellDriver {
    Q_OBJECT

public:
    DupesTrashWindowTest() : ShellDriver("dupes-trash") {}

private:
    // Looks a popup up by object name among the window's QObject descendants. The result is null
    // when nothing matches, and the callers dereference it at once, so they wait for the dialog's
    // OK button first.
    QObject* popup(const char* name) { return w()->findChild<QObject*>(QString::fromLatin1(name)); }

private Q_SLOTS:
    // Qt Test runs this once, before the test slots. The 4096 byte minimums lie below the smallest
    // duplicate written here, 8192 bytes, so no pair is dropped for its size.
    void initTestCase() {
        qttest::collect_warnings();
        qorv::testing::WindowHomeOptions options;
        options.config = "[duplicates]\nmin_folder_size = 4096\nmin_file_size = 4096\n";
        options.data_home = false;
        QVERIFY(tmp_.set_up(options));
    }

    void trash_a_duplicate_folder_through_the_dialog() {
        const QString root = tmp_.filePath("scan");
        // Both folders get the same names, sizes and last argument, which makes them one duplicate
        // group. The file written after the loop differs in size and stays out of it.
        for (const char* d : {"album", "album-copy"}) {
            write_varied(root + "/" + d + "/one.jpg", 300000, 'a');
            write_varied(root + "/" + d + "/two.jpg", 200000, 'b');
        }
        write_varied(root + "/other.bin", 100000, 'c');
        QVERIFY(open_scanned(root));
        Ready& r = *ready_of(view()->phase());
        // Taken before anything is trashed, as the root's total must later have fallen by exactly
        // the folder's size.
        const uint64_t before = r.scan.tree->node(0).disk_bytes;

        click("mode-1");
        click("dupes-start");
        QVERIFY(wait_item("cmp-g-0"));
        // std::get throws unless the state already holds results, so this has to come after the
        // wait for the first group's item.
        const auto& results = std::get<DupeResults>(r.modes.state<DupeState>());
        QCOMPARE(results.tab, Tab::Folders);
        QCOMPARE(results.report.folders.size(), size_t(1));
        // The badge: its text and a 1 px outline in one colour, no fill, corners of a quarter rem.
        QQuickItem* badge = item("badge-g-0");
        QVERIFY(badge);
        auto* outline = badge->property("background").value<QQuickItem*>();
        QVERIFY(outline);
        QCOMPARE(outline->property("color").value<QColor>().alpha(), 0);
        QObject* border = outline->property("border").value<QObject*>();
        QCOMPARE(border->property("width").toReal(), 1.0);
        QCOMPARE(border->property("color").value<QColor>(), badge->property("color").value<QColor>());
        QCOMPARE(outline->property("radius").toReal(), 0.25 * Theme::instance().rem());
        const FolderGroup& g = results.report.folders[0];
        // The ids are copied out because g refers into the report, and this group is gone from it
        // once the folder is trashed. Which of the two folders comes first is not assumed.
        const NodeId kept = g.members[0].node, gone = g.members[1].node;
        const QString gone_name = QString::fromUtf8(r.scan.tree->name(gone).data(), qsizetype(r.scan.tree->name(gone).size()));
        const uint64_t size = r.scan.tree->node(gone).disk_bytes;
        QVERIFY(!item("dupes-trash")->isEnabled());

        // The item's name is built from the node id, so the tick lands on the second member of the
        // group.
        click(QStringLiteral("f-%1").arg(gone));
        QTRY_VERIFY_WITH_TIMEOUT(item("dupes-trash")->isEnabled(), TIMEOUT_MS);
        QVERIFY(!item(QStringLiteral("f-%1").arg(kept))->isEnabled());  // one copy stays
        click("dupes-trash");
        QQuickItem* ok = nullptr;
        // The lookup is repeated at each poll, and ok keeps the item from the successful one.
        QTRY_VERIFY_WITH_TIMEOUT((ok = item("trash-ok")) != nullptr, TIMEOUT_MS);
        // A Qt Quick popup reports opened only when its enter transition is over, so the click
        // position computed below is that of a button at rest.
        QTRY_VERIFY_WITH_TIMEOUT(popup("trash-dialog")->property("opened").toBool(), TIMEOUT_MS);
        QCOMPARE(popup("trash-dialog")->property("title").toString(), QStringLiteral("Move 1 folder to the Trash?"));
        QCOMPARE(ok->property("text").toString(), QStringLiteral("Move to Trash"));
        QTest::mouseClick(w(), Qt::LeftButton, {}, centre_of(ok));

        // The move finishes some time after the click, so the checks below wait until the tree has
        // dropped the node.
        QTRY_VERIFY_WITH_TIMEOUT(!r.scan.tree->is_live(gone), TIMEOUT_MS);
        QVERIFY(!QFileInfo::exists(root + "/" + gone_name));
        // In the freedesktop.org trash layout the content goes to files and its record to info,
        // under the same name plus .trashinfo.
        QVERIFY(QFileInfo::exists(data_home->filePath("Trash/files/" + gone_name)));
        QVERIFY(QFileInfo::exists(data_home->filePath("Trash/info/" + gone_name + ".trashinfo")));
        QCOMPARE(r.scan.tree->node(0).disk_bytes, before - size);
        QTRY_VERIFY_WITH_TIMEOUT(!Notifications::instance().notes().empty(), TIMEOUT_MS);
        QCOMPARE(Notifications::instance().notes().back().text,
                 QStringLiteral("1 folder moved to the Trash, %1 freed.").arg(QString::fromStdString(i18n::bytes(size))));
        // The note stands above the footer, not over its line or buttons.
        QQuickItem* note = wait_item(QStringLiteral("note-%1").arg(Notifications::instance().notes().back().id));
        QVERIFY(note);
        // (once the column has placed the new note: it starts at its top until the next polish)
        QTRY_VERIFY_WITH_TIMEOUT(scene_rect(note).bottom() <= scene_rect(item("dupes-footer")).top(), TIMEOUT_MS);
        // The state is fetched anew instead of reusing the earlier reference. With one copy left
        // there is no duplicate group, so the folder list is empty.
        const auto& after = std::get<DupeResults>(r.modes.state<DupeState>());
        QVERIFY(!after.trashing);
        QVERIFY(after.report.folders.empty());
        QVERIFY(after.checked_folders.empty());

        // The chart: no segment for the trashed folder, the kept one still drawn.
        click("mode-0");
        QTRY_COMPARE_WITH_TIMEOUT(view()->mode(), Mode::Storage, TIMEOUT_MS);
        bool kept_drawn = false;
        for (const auto& a : chart_of(r).arcs) {
            // An arc's node is compared only when its target is HIT_NODE.
            QVERIFY(!(a.target == HIT_NODE && a.node == gone));
            kept_drawn = kept_drawn || (a.target == HIT_NODE && a.node == kept);
        }
        QVERIFY(kept_drawn);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    // The Files tab scrolled down: a move to the trash leaves the list where it was, and the note
    // on its outcome covers none of the list's cards.
    void trash_keeps_the_files_list_in_place() {
        const QString root = tmp_.filePath("files");
        // Sizes run from 8192 to 167936 bytes. The letter repeats after 26 steps, but the size
        // does not: i = 0 and i = 26 both use 'a', with 8192 and 114688 bytes, so the 40 pairs
        // stay separate groups.
        for (int i = 0; i < 40; ++i) {
            const QString name = root + QStringLiteral("/in/f%1").arg(i, 2, 10, QLatin1Char('0'));
            write_varied(name + ".bin", 8192 + i * 4096, char('a' + i % 26));
            write_varied(name + "-copy.bin", 8192 + i * 4096, char('a' + i % 26));
        }
        // Notes left by the earlier test would satisfy the wait for a new note below at once.
        Notifications::instance().clear();
        QVERIFY(open_scanned(root));
        Ready& r = *ready_of(view()->phase());

        click("mode-1");
        click("dupes-start");
        QVERIFY(wait_item("tab-1"));
        click("tab-1");
        QQuickItem* list = wait_item("dupes-list");
        QVERIFY(list);
        const auto& results = std::get<DupeResults>(r.modes.state<DupeState>());
        QCOMPARE(results.report.files.size(), size_t(40));
        // The 21st card: a row for its head and one per copy before it. 0: ListView.Beginning.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 20 * 3), Q_ARG(int, 0));
        QTRY_VERIFY_WITH_TIMEOUT(list->property("contentY").toReal() > 1000, TIMEOUT_MS);

        // A copy whose box is in view.
        const QRectF shown = scene_rect(list);
        NodeId picked = NO_NODE;
        for (const FileGroup& g : results.report.files) {
            // A ListView creates items only for rows in or near its viewport, so the lookup can
            // give null for groups further away. The box must also lie wholly inside the list to
            // be clickable.
            QQuickItem* box = item(QStringLiteral("m-%1").arg(g.members[0].node));
            if (box && box->isEnabled() && shown.contains(scene_rect(box))) {
                picked = g.members[0].node;
                break;
            }
        }
        QVERIFY(picked != NO_NODE);
        click(QStringLiteral("m-%1").arg(picked));
        QTRY_VERIFY_WITH_TIMEOUT(item("dupes-trash")->isEnabled(), TIMEOUT_MS);
        // Read after the tick and before the move, so the final comparison covers the dialog and
        // the removal of the card.
        const qreal before = list->property("contentY").toReal();
        click("dupes-trash");
        QQuickItem* ok = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((ok = item("trash-ok")) != nullptr, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(popup("trash-dialog")->property("opened").toBool(), TIMEOUT_MS);
        QTest::mouseClick(w(), Qt::LeftButton, {}, centre_of(ok));

        QTRY_VERIFY_WITH_TIMEOUT(!r.scan.tree->is_live(picked), TIMEOUT_MS);
        // The picked file's group has a single copy left and drops out, taking 40 groups to 39.
        QTRY_COMPARE_WITH_TIMEOUT(std::get<DupeResults>(r.modes.state<DupeState>()).report.files.size(), size_t(39), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!Notifications::instance().notes().empty(), TIMEOUT_MS);
        const QString note = QStringLiteral("note-%1").arg(Notifications::instance().notes().back().id);
        QVERIFY(wait_item(note));
        // Looked up each time: the note goes by itself after a few seconds.
        auto clear = [&] {
            // Scene y grows downwards: the note has to fit between the list's bottom edge and the
            // footer's top edge. A missing note or list counts as not clear.
            QQuickItem* n = item(note);
            QQuickItem* l = item("dupes-list");
            return n && l && scene_rect(n).top() >= scene_rect(l).bottom() &&
                   scene_rect(n).bottom() <= scene_rect(item("dupes-footer")).top();
        };
        QTRY_VERIFY_WITH_TIMEOUT(clear(), 3000);
        QCOMPARE(item("dupes-list")->property("contentY").toReal(), before);
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }
};

// The variable is set before the application object and the test exist, so whatever they start
// already sees the temporary data home.
int main(int argc, char** argv) {
    data_home = new QTemporaryDir(QDir::tempPath() + "/qorv-data-XXXXXX");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_home->path()));
    QGuiApplication app(argc, argv);
    DupesTrashWindowTest test;
    const int status = QTest::qExec(&test, argc, argv);
    // The queue has to be idle before the directory is deleted, or a pending move could still be
    // writing into it.
    TrashQueue::instance().wait_idle();
    delete data_home;
    return status;
}

#include "test_dupes_trash_window_xvfb.moc"
