// What the storage screen binds to, made from hand-built ready states: chart bar, legend, list,
// status line, context menu entries, the trash and rescan flows and their notifications, and the
// file URIs handed to the file manager. Offscreen; no pixels.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/dupes/mode_state.h"
#include "gui/app/storage/menu.h"
#include "gui/app/storage/mode_state.h"
#include "gui/app/storage/nav.h"
#include "gui/app/i18n.h"
#include "gui/app/marks.h"
#include "gui/shell/desktop.h"
#include "gui/shell/notifications.h"
#include "gui/storage/storage_view.h"
#include "storage_support.h"

using namespace qorv;
using namespace qorv::storagetest;
namespace tb = qorv::testing;

namespace {

// /data: a (2 files, a1/deep.bin), b (unreadable, y.txt), c.jpg, empty/.
Tree sample() {
    // b is built empty here; tests that need it unreadable add the error themselves. The files
    // hold 4000 + 3000 + 1000 = 8000 bytes, and the sizes and shares expected below follow from
    // that sum.
    Tree t = tb::build_tree({tb::dir("/data", {
                                                  tb::dir("a", {tb::dir("a1", {tb::file("deep.bin", 4000)}),
                                                                tb::file("x.mp4", 3000)}),
                                                  tb::dir("b", {}),
                                                  tb::file("c.jpg", 1000),
                                                  tb::dir("empty"),
                                              })});
    return t;
}

// Looks at direct children only and returns the first match, or NO_NODE when there is none. Deeper
// nodes take one call per level, as for a and then a1.
NodeId named(const Tree& t, NodeId parent, std::string_view name) {
    for (NodeId c : t.children(parent))
        if (t.name(c) == name) return c;
    return NO_NODE;
}

// Spells the menu as short words, so that a whole menu can be compared in one line. Calling it
// also has an effect the tests use: menu_entries fixes the target that a later menu_activate acts
// on, so it stands in for opening the menu.
QStringList menu_keys(StorageView& v) {
    QStringList out;
    for (const StorageMenuEntry& e : v.menu_entries()) {
        // Separators are taken out first, so menu_action is asked only about real actions.
        if (e.action == StorageValues::Action::Separator) {
            out << "-";
        } else {
            const MenuAction action = menu_action(e.action);
            QString name;
            switch (action) {
                case MenuAction::ZoomIn: name = "zoom_in"; break;
                case MenuAction::ZoomOut: name = "zoom_out"; break;
                case MenuAction::RevealOther: name = "reveal"; break;
                case MenuAction::CopyPath: name = "copy"; break;
                case MenuAction::Rescan: name = "rescan"; break;
                case MenuAction::Trash: name = "trash"; break;
                // An action without a word here shows up as "?" and makes the comparison fail
                // instead of slipping through.
                default: name = "?"; break;
            }
            // A disabled entry stays in the list with a suffix, as in "trash(off)"; an entry that
            // does not apply is missing altogether. The tests tell the two cases apart.
            if (!e.enabled) name += "(off)";
            out << name;
        }
    }
    return out;
}

// Joins both columns with a bar. An entry without a detail still ends in the bar, which the
// findings legend relies on when it compares its rows.
QStringList legend_texts(const StorageView& v) {
    QStringList out;
    for (const LegendItemValue& e : v.legend_items()) out << e.text + "|" + e.detail;
    return out;
}

}  // namespace

// Each test gets a new host and view. Tests that write to the ready state directly call repaint
// afterwards, which is when the view compares the state with what it last announced; calls on the
// view itself are checked straight away.
class StorageViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHost> host_;
    // Declared after host_ because it is built on the host's raw pointer: members are destroyed in
    // reverse order, so the view goes first.
    std::unique_ptr<StorageView> view_;

private Q_SLOTS:
    void init() {
        // The language is global and some tests leave it on German, so each test starts by setting
        // English again, before the view makes its first texts.
        i18n::init(std::string_view("en"));
        host_ = std::make_unique<TestHost>();
        view_ = std::make_unique<StorageView>(host_.get());
    }
    void cleanup() {
        // The view holds a pointer to the host and has to go before it.
        view_.reset();
        host_.reset();
    }

    void chart_bar_follows_the_focus() {
        Ready& r = host_->show(sample(), {"/data"});
        QVERIFY(view_->is_ready());
        QVERIFY(!view_->back_enabled());
        QCOMPARE(view_->crumbs().size(), 1);
        QCOMPARE(view_->crumbs()[0].text, QStringLiteral("/data"));
        QCOMPARE(view_->color_label(), QStringLiteral("Structure"));

        const NodeId a = named(*r.scan.tree, r.place.root, "a");
        const NodeId a1 = named(*r.scan.tree, a, "a1");
        // Rows are opened by node id, not by row number; opening a folder moves the focus into it.
        view_->open_row(static_cast<int>(a));
        QCOMPARE(r.place.focus, a);
        zoom_in(r, a1);
        // zoom_in changed the state behind the view's back, so a repaint is needed before the
        // crumbs are read. They are then /data, a and a1.
        host_->repaint();
        QCOMPARE(view_->crumbs().size(), 3);
        QVERIFY(view_->back_enabled());
        // A crumb is named by its node id too, which is why an arbitrary number below can stand
        // for a node that does not exist.
        view_->go_to_crumb(static_cast<int>(r.place.root));
        QCOMPARE(r.place.focus, r.place.root);
        view_->go_to_crumb(12345);  // no such node: nothing happens
        QCOMPARE(r.place.focus, r.place.root);

        view_->set_color_mode(StorageValues::Colors::FileType);
        QCOMPARE(chart_of(r).color_mode, ColorMode::FileType);
        QCOMPARE(view_->color_label(), QStringLiteral("File type"));
        // A hover has to be set first, or the check that the change of view empties it would prove
        // nothing. The centre is arc 0, so arc 1 is the first one outside it.
        chart_of(r).hover = Hit::from(chart_of(r).arcs[1]);
        view_->set_view_mode(StorageValues::View::Treemap);
        QCOMPARE(chart_of(r).view_mode, ViewMode::Treemap);
        QVERIFY(chart_of(r).hover.empty());
        QVERIFY(!view_->centre_visible());
        view_->set_view_mode(StorageValues::View::Sunburst);
        QVERIFY(view_->centre_visible());
        QCOMPARE(view_->centre_title(), QStringLiteral("data"));
        // 8000 / 1024 = 7.81, shown with one decimal.
        QCOMPARE(view_->centre_size(), QStringLiteral("7.8 KiB"));
    }

    void signals_only_for_groups_that_changed() {
        Ready& r = host_->show(sample());
        // The spies are made after show, so the announcements of the first fill are not counted.
        QSignalSpy bar(view_.get(), &StorageView::bar_changed);
        QSignalSpy status(view_.get(), &StorageView::status_changed);
        QSignalSpy tip(view_.get(), &StorageView::tip_changed);
        chart_of(r).hover = Hit::from(chart_of(r).arcs[1]);
        chart_of(r).pointer = PointF{10, 10};
        // Hover and pointer both changed, but the view compares once per repaint, so the tip is
        // announced once and the other groups stay silent.
        host_->repaint();
        QCOMPARE(tip.count(), 1);
        QCOMPARE(bar.count(), 0);
        QCOMPARE(status.count(), 0);
    }

    // The colour menu makes its entries anew whenever its choices are announced: a zoom changes the bar,
    // never the choices, and a new language changes them.
    void colour_choices_are_announced_only_when_they_change() {
        Ready& r = host_->show(sample(), {"/data"});
        const QMetaObject* mo = view_->metaObject();
        // The signal is looked up through the property, so the spy listens to exactly what a
        // binding on colorModes would listen to, whatever the signal is called.
        QSignalSpy choices(view_.get(), mo->property(mo->indexOfProperty("colorModes")).notifySignal());
        QSignalSpy bar(view_.get(), &StorageView::bar_changed);
        const QList<ColorChoiceValue> before = view_->color_modes();
        zoom_in(r, named(*r.scan.tree, r.place.root, "a"));
        host_->repaint();
        zoom_out(r);
        host_->repaint();
        // One announcement for the zoom in and one for the zoom out, since each had its own
        // repaint.
        QCOMPARE(bar.count(), 2);
        QCOMPARE(choices.count(), 0);
        QCOMPARE(view_->color_modes(), before);
        i18n::init(std::string_view("de"));
        // Changing the language tells the view nothing by itself; it finds the new texts at the
        // next repaint.
        host_->repaint();
        QCOMPARE(choices.count(), 1);
        QVERIFY(view_->color_modes() != before);
    }

    void legend_by_colouring() {
        Ready& r = host_->show(sample());
        QCOMPARE(view_->legend_kind(), StorageValues::Legend::NoLegend);
        // Sizes are in steps of 1024: 3000 bytes become 2.9 KiB and 4000 become 3.9 KiB, while
        // 1000 stays below one step and is shown in bytes. The shares are of 8000, so 3000 gives
        // 37.5%.
        view_->set_color_mode(StorageValues::Colors::FileType);
        QCOMPARE(view_->legend_kind(), StorageValues::Legend::TypeLegend);
        // Video 3000, image 1000, program 4000 (deep.bin), in the legend's order; shares of their sum.
        QCOMPARE(legend_texts(*view_), (QStringList{"Video|2.9 KiB \u00b7 37.5%", "Images|1000 B \u00b7 12.5%",
                                                    "Programs|3.9 KiB \u00b7 50.0%"}));
        // The totals are the focus's own.
        zoom_in(r, named(*r.scan.tree, r.place.root, "a"));
        host_->repaint();
        // Folder a holds the 3000 bytes of video and the 4000 of program but no image, and a type
        // without bytes gets no row.
        QCOMPARE(legend_texts(*view_).size(), 2);

        view_->set_color_mode(StorageValues::Colors::Findings);
        QCOMPARE(view_->legend_kind(), StorageValues::Legend::FindingsLegend);
        QVERIFY(view_->legend_items().isEmpty());
        QVERIFY(view_->legend_empty().startsWith("No findings yet"));
        // A search that is still running does not bring the rows yet; the legend keeps showing a
        // text in their place.
        r.modes.state<DupeState>() = DupeSearch{};
        host_->repaint();
        QVERIFY2(!view_->legend_empty().isEmpty(), "a running search has no findings yet");
        // The duplicate search is still in its running state here, so development results alone
        // are enough to bring the rows.
        r.modes.state<DevState>() = DevResults{};
        host_->repaint();
        // A row per mark of the table, in its order.
        QStringList marks;
        for (const MarkEntry& e : MARKS) marks << QString::fromStdString(translate(e.legend_key)) + "|";
        // Pins one real text of the table, so that an empty table equal to an empty legend could
        // not pass.
        QVERIFY(marks.contains(QStringLiteral("Identical folders|")));
        QCOMPARE(legend_texts(*view_), marks);
        QVERIFY(view_->legend_empty().isEmpty());
    }

    void status_line_counts_errors_and_names_the_rescan() {
        Tree t = sample();
        // Node 1 is the /data folder in a tree from sample. The error has to be added before the
        // tree is moved into the host.
        tb::add_error(t, named(t, 1, "b"), ErrorKind::PermissionDenied);
        Ready& r = host_->show(std::move(t));
        r.scan.elapsed = std::chrono::milliseconds(1500);
        host_->repaint();
        // The eight entries are the seven items below /data and /data itself; 1500 ms is written
        // as 1.50 s.
        QCOMPARE(view_->status_summary(),
                 QStringLiteral("7.8 KiB used \u00b7 8 entries \u00b7 scanned in 1.50 s \u00b7 1 unreadable"));
        QCOMPARE(view_->status_right(), QStringLiteral("Click to zoom in, right-click for the menu."));
        // Only the state of a rescan is set, with no work behind it, so the text stays until the
        // test resets it.
        r.scan.subscan = SubScan{std::nullopt, named(*r.scan.tree, r.place.root, "a")};
        host_->repaint();
        QCOMPARE(view_->status_right(), QStringLiteral("Rescanning a \u2026"));

        i18n::init(std::string_view("de"));
        r.scan.subscan.reset();
        host_->repaint();
        // Numbers follow the language as well as words: the decimal point of 1.50 becomes a comma.
        QVERIFY2(view_->status_summary().contains("Scan in 1,50 s"), qPrintable(view_->status_summary()));
        i18n::init(std::string_view("en"));
    }

    void list_rows_and_the_closing_line() {
        std::vector<tb::Entry> files;
        // Each file is one byte larger than the one before, so the order by size has no ties and
        // f1233, with 1333 bytes, comes first.
        for (int i = 0; i < 1234; ++i) files.push_back(tb::file("f" + std::to_string(i), 100 + i));
        Ready& r = host_->show(tb::build_tree({tb::dir("/many", std::move(files))}));
        ListRows* rows = view_->rows();
        // The list stops at 200 rows and the closing line counts the rest: 1234 - 200 = 1034,
        // grouped in the manner of the language.
        QCOMPARE(rows->rowCount(), 200);
        QCOMPARE(view_->list_more(), QStringLiteral("\u2026 and 1,034 more"));
        QCOMPARE(rows->data(rows->index(0), ListRows::NameRole).toString(), QStringLiteral("f1233"));
        i18n::init(std::string_view("de"));
        host_->repaint();
        QCOMPARE(view_->list_more(), QStringLiteral("\u2026 und 1.034 weitere"));
        i18n::init(std::string_view("en"));
        host_->repaint();

        // A hover is one batched notice for the rows it touched, not a reset.
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy data(rows, &QAbstractItemModel::dataChanged);
        // hover_row wants a node id, so the id is read from the third row.
        const NodeId third = static_cast<NodeId>(rows->data(rows->index(2), ListRows::NodeRole).toInt());
        view_->hover_row(static_cast<int>(third));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(data.count(), 1);
        QVERIFY(rows->data(rows->index(2), ListRows::HoveredRole).toBool());
        // Hovering the same row again changes nothing and must send no notice.
        view_->hover_row(static_cast<int>(third));
        QCOMPARE(data.count(), 1);
        view_->leave_list();
        QCOMPARE(data.count(), 2);
        // List and chart share one hover, so leaving the list empties it for the chart as well.
        QVERIFY(chart_of(r).hover.empty());
    }

    void folder_rows_end_in_a_slash_and_share_the_focus() {
        host_->show(sample());
        ListRows* rows = view_->rows();
        // Only the direct children of the focus get rows. The largest comes first, so a with 7000
        // bytes stands before c.jpg with 1000.
        QCOMPARE(rows->rowCount(), 4);
        QCOMPARE(rows->data(rows->index(0), ListRows::NameRole).toString(), QStringLiteral("a/"));
        QCOMPARE(rows->data(rows->index(1), ListRows::NameRole).toString(), QStringLiteral("c.jpg"));
        QCOMPARE(rows->data(rows->index(0), ListRows::ShareRole).toDouble(), 7000.0 / 8000.0);
        QCOMPARE(view_->list_header(), QStringLiteral("data \u00b7 7.8 KiB"));
    }

    void menu_entries_by_target() {
        Tree t = sample();
        // The id is taken before the tree moves into the host; it still names the same node
        // afterwards.
        const NodeId b = named(t, 1, "b");
        tb::add_error(t, b, ErrorKind::PermissionDenied);
        Ready& r = host_->show(std::move(t));
        const Tree& tree = *r.scan.tree;
        auto hover = [&](NodeId n) {
            for (const auto& a : chart_of(r).arcs)
                if (a.target == HIT_NODE && a.node == n) chart_of(r).hover = Hit::from(a);
            // Only a node with an arc can be hovered this way. Without this check a missing arc
            // would leave the previous hover in place and the menu of the wrong item would be
            // compared.
            QVERIFY(chart_of(r).hover.is_node(n));
        };
        // Nothing hovered at the chart root: no zoom, the root cannot go to the trash.
        QCOMPARE(menu_keys(*view_), (QStringList{"reveal", "copy", "-", "rescan", "trash(off)"}));
        hover(named(tree, r.place.root, "c.jpg"));
        QCOMPARE(menu_keys(*view_), (QStringList{"reveal", "copy", "-", "trash"}));
        hover(named(tree, r.place.root, "a"));
        QCOMPARE(menu_keys(*view_), (QStringList{"zoom_in", "-", "reveal", "copy", "-", "rescan", "trash"}));
        // An unreadable folder holds nothing to zoom into, but can be scanned again.
        chart_of(r).hover = Hit{HIT_NODE, b, 0, r.place.root, 1, Kind::Dir, 1};
        QCOMPARE(menu_keys(*view_), (QStringList{"reveal", "copy", "-", "rescan", "trash"}));
        // The focus below the root: zoom out; while a rescan runs, no rescan.
        zoom_in(r, named(tree, r.place.root, "a"));
        // The zoom dropped the hover, so the menu is now for the focus, a. The rescan is of b, yet
        // a loses its entry too: one running rescan takes the entry from every folder's menu.
        r.scan.subscan = SubScan{std::nullopt, b};
        QCOMPARE(menu_keys(*view_), (QStringList{"zoom_out", "-", "reveal", "copy", "-", "trash"}));
    }

    void menu_actions_act_on_the_target_of_the_menu() {
        Ready& r = host_->show(sample());
        const NodeId a = named(*r.scan.tree, r.place.root, "a");
        for (const auto& arc : chart_of(r).arcs)
            if (arc.target == HIT_NODE && arc.node == a) chart_of(r).hover = Hit::from(arc);
        // Called for its effect, not its result: it fixes a as the target of the menu.
        menu_keys(*view_);
        chart_of(r).hover = Hit::none();  // the pointer moved on while the menu was open
        view_->menu_activate(action_value(MenuAction::ZoomIn));
        QCOMPARE(r.place.focus, a);

        // A menu of an earlier tree does nothing to the new one.
        menu_keys(*view_);
        // Both trees are built alike and give their nodes the same ids, so an id alone could not
        // show that the open menu belongs to the earlier tree.
        Ready& next = host_->show(sample());
        view_->menu_activate(action_value(MenuAction::ZoomOut));
        QCOMPARE(next.place.focus, next.place.root);
    }

    void trash_dialog_texts_and_a_vanished_item() {
        QTemporaryDir dir(QDir::tempPath() + "/qorv-view-XXXXXX");
        QVERIFY(dir.isValid());
        // Paths in the tree are raw bytes in the file system's encoding, so the name is encoded
        // instead of being converted as text.
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        // The tree claims a file the disk does not have.
        Ready& r = host_->show(tb::build_tree({tb::dir(root, {tb::dir("sub", {tb::file("one", 4096)}), tb::file("gone.txt", 2048)})}), {root});
        const NodeId sub = named(*r.scan.tree, r.place.root, "sub");
        const NodeId gone = named(*r.scan.tree, r.place.root, "gone.txt");

        QSignalSpy ask(view_->confirm(), &Confirmation::asked);
        for (const auto& a : chart_of(r).arcs)
            if (a.target == HIT_NODE && a.node == sub) chart_of(r).hover = Hit::from(a);
        menu_keys(*view_);
        // This only asks. Nothing is moved until the dialog is accepted.
        view_->menu_activate(action_value(MenuAction::Trash));
        QCOMPARE(ask.count(), 1);
        QCOMPARE(ask[0][0].toString(), QStringLiteral("Move \u201csub\u201d to the Trash?"));
        // 4096 / 1024 = 4.0 KiB, and the one entry is the file inside sub. A file's text, further
        // down, has no count.
        QCOMPARE(ask[0][1].toString(), QStringLiteral("4.0 KiB \u00b7 1 entry\nYou can restore it from the Trash."));
        QCOMPARE(ask[0][2].toString(), QStringLiteral("Move to Trash"));
        // Rejecting drops the request for sub, so the notice checked at the end can only come from
        // gone.txt.
        view_->confirm()->reject();

        for (const auto& a : chart_of(r).arcs)
            if (a.target == HIT_NODE && a.node == gone) chart_of(r).hover = Hit::from(a);
        menu_keys(*view_);
        view_->menu_activate(action_value(MenuAction::Trash));
        QCOMPARE(ask.count(), 2);
        QCOMPARE(ask[1][1].toString(), QStringLiteral("2.0 KiB\nYou can restore it from the Trash."));
        // The capture has to be in place before the move starts, because the profile line goes to
        // stderr when the move ends.
        StderrCapture err;
        host_->profiling = true;
        view_->confirm()->accept();
        // The move runs outside this call and its result comes back through the event loop, so the
        // test waits for the count to return to zero before it looks at the notices.
        QTRY_COMPARE_WITH_TIMEOUT(view_->host()->trash_in_flight(), 0, 20000);
        const auto& notes = host_->notes.notes();
        // Gone from the disk already: it leaves the view as a moved item does, and the notice says so.
        QCOMPARE(notes.size(), size_t(1));
        QCOMPARE(notes[0].kind, Notifications::Kind::Info);
        QCOMPARE(notes[0].text, QStringLiteral("\u201cgone.txt\u201d is no longer on the disk and was removed from the view."));
        QVERIFY(!r.scan.tree->is_live(gone));
        const std::string text = err.text();
        // The profile line keeps the raw result, an error, although the user is told of it as
        // plain information.
        QVERIFY2(text.find("trash " + std::to_string(gone) + ": Err(ActionError {") != std::string::npos, text.c_str());
    }

    void a_stale_ticket_moves_nothing() {
        QTemporaryDir dir(QDir::tempPath() + "/qorv-view-XXXXXX");
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        QFile f(dir.filePath("keep.txt"));
        // The file really exists, so that its still being there at the end shows that nothing was
        // moved.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        Ready& r = host_->show(tb::build_tree({tb::dir(root, {tb::file("keep.txt", 4096)})}), {root});
        const NodeId keep = named(*r.scan.tree, r.place.root, "keep.txt");
        for (const auto& a : chart_of(r).arcs)
            if (a.target == HIT_NODE && a.node == keep) chart_of(r).hover = Hit::from(a);
        menu_keys(*view_);
        view_->menu_activate(action_value(MenuAction::Trash));
        // A new scan replaces the tree while the dialog is open.
        host_->show(tb::build_tree({tb::dir(root, {tb::file("keep.txt", 4096)})}), {root});
        view_->confirm()->accept();
        // The request is turned down inside accept, because it was made for the earlier tree.
        // Nothing was queued, so there is nothing to wait for.
        QCOMPARE(view_->host()->trash_in_flight(), 0);
        QVERIFY(f.exists());
        const auto& notes = host_->notes.notes();
        QCOMPARE(notes.size(), size_t(1));
        QCOMPARE(notes[0].text, QStringLiteral("Could not move \u201ckeep.txt\u201d to the Trash: ") +
                                    QString::fromStdString(translate("error.changed")));
    }

    void rescan_refused_at_the_start_is_an_error_notification() {
        Ready& r = host_->show(tb::build_tree({tb::dir("/no/such/qorv-folder", {tb::dir("x", {tb::file("f", 10)})})}),
                               {"/no/such/qorv-folder"});
        // The chart's root itself is gone: nothing to fall back to, so the rescan fails in words.
        view_->host()->rescan_folder(r.place.root);
        // The refusal comes within the call: no rescan was started, and the notice is there
        // without waiting.
        QVERIFY(!r.scan.subscan);
        const auto& notes = host_->notes.notes();
        QCOMPARE(notes.size(), size_t(1));
        QCOMPARE(notes[0].kind, Notifications::Kind::Error);
        QCOMPARE(notes[0].text, QStringLiteral("Rescan failed: cannot read /no/such/qorv-folder: Not found"));
        // A folder inside it that is gone leaves the view instead.
        const NodeId x = named(*r.scan.tree, r.place.root, "x");
        // The chart's root is still in the tree and can take the change, so x is removed from it
        // instead of an error being shown. notes refers to the live list and sees the second
        // notice too.
        view_->host()->rescan_folder(x);
        QCOMPARE(notes.size(), size_t(2));
        QCOMPARE(notes[1].kind, Notifications::Kind::Info);
        QVERIFY(!r.scan.tree->is_live(x));
        view_->host()->rescan_folder(0);  // node 0 is never rescanned
        QCOMPARE(host_->notes.notes().size(), size_t(2));
    }

    void rescan_grafts_and_resets_the_findings() {
        QTemporaryDir dir(QDir::tempPath() + "/qorv-view-XXXXXX");
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        QDir().mkpath(dir.filePath("box"));
        QFile f(dir.filePath("box/new.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64 * 1024, 'n'));
        f.close();
        // The scan saw box empty; the disk now has a file in it.
        Ready& r = host_->show(tb::build_tree({tb::dir(root, {tb::dir("box"), tb::file("other", 10)})}), {root});
        const NodeId box = named(*r.scan.tree, r.place.root, "box");
        // Results have to be there beforehand, or there would be nothing to reset and no notice
        // about it.
        r.modes.state<DupeState>() = DupeResults{};
        view_->host()->rescan_folder(box);
        // The rescan is marked as running before rescan_folder returns, so the status line can
        // name it at once; the end arrives later through the event loop.
        QVERIFY(r.scan.subscan);
        QCOMPARE(view_->status_right(), QStringLiteral("Rescanning box \u2026"));
        QTRY_VERIFY_WITH_TIMEOUT(!r.scan.subscan, 20000);
        // The new content is hung under the same node: box keeps its id and now has one item below
        // it.
        QCOMPARE(r.scan.tree->node(box).descendants, 1u);
        // Space on disk is counted in whole blocks and can exceed the file's 64 KiB, so only the
        // lower bound is checked.
        QVERIFY(r.scan.tree->node(box).disk_bytes >= 64 * 1024);
        QVERIFY(std::holds_alternative<DupeIdle>(r.modes.state<DupeState>()));
        const auto& notes = host_->notes.notes();
        QCOMPARE(notes.size(), size_t(1));
        QCOMPARE(notes[0].kind, Notifications::Kind::Plain);
        QCOMPARE(notes[0].text, QStringLiteral("Duplicate results were reset because the folder changed."));
        QCOMPARE(view_->status_right(), QStringLiteral("Click to zoom in, right-click for the menu."));
    }

    void file_uris_for_the_file_manager() {
        const QByteArray cwd = QFile::encodeName(QDir::currentPath());
        QCOMPARE(file_uri("/home/ann/My Files/a.txt"), QByteArray("file:///home/ann/My%20Files/a.txt"));
        // Single dots and doubled slashes are taken out before the URI is made.
        QCOMPARE(file_uri("/srv/./data//x"), QByteArray("file:///srv/data/x"));
        // Escaping works on bytes, so a name that is not valid UTF-8 survives: 0xff becomes %FF.
        // The percent sign is escaped as well, or the name would be decoded to something else.
        QCOMPARE(file_uri("/t/\xff\xfe%#?"), QByteArray("file:///t/%FF%FE%25%23%3F"));
        QCOMPARE(file_uri("/"), QByteArray("file:///"));
        // A relative path is completed with the current directory, since a file URI has to be
        // absolute.
        QCOMPARE(file_uri("./pics"), "file://" + cwd + "/pics");
        QCOMPARE(parent_uri("/srv/data/x"), QByteArray("file:///srv/data"));
        // The parent of an item at the top is the root itself, with its slash kept.
        QCOMPARE(parent_uri("/x"), QByteArray("file:///"));
    }

    void notifications_keep_the_newest_few() {
        Notifications& n = host_->notes;
        for (int i = 0; i < 6; ++i) n.push(Notifications::Kind::Info, QString::number(i));
        QCOMPARE(n.rowCount(), int(Notifications::MAX_SHOWN));
        // Six were pushed, 0 to 5, and the oldest left first. With 2 at the front, four remain.
        QCOMPARE(n.notes().front().text, QStringLiteral("2"));
        // Notices are dismissed by id, not by position, so the right one goes even if others have
        // moved up in the meantime.
        n.dismiss(n.notes().front().id);
        QCOMPARE(n.notes().front().text, QStringLiteral("3"));
    }
};

QTEST_MAIN(StorageViewTest)
#include "test_storage_view.moc"
