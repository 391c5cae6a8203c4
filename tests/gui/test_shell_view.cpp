// The root view's scan lifecycle, driven through AppView without a window.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <type_traits>

#include "gui/app/clean/sys_state.h"
#include "gui/app/dupes/mode_state.h"
#include "gui/app/shutdown.h"
#include "gui/app/i18n.h"
#include "gui/app/storage/mode_state.h"
#include "gui/app/texts.h"
#include "gui/clean/clean_view.h"
#include "gui/clean/dev_view.h"
#include "gui/clean/sys_view.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/poll_task.h"
#include "gui/shell/shell.h"
#include "gui/shell/app_view_host.h"
#include "gui/storage/storage_view.h"
#include "shell_support.h"

using namespace qorv;
using namespace qorv::shelltest;
using PK = AppView::PhaseKind;

namespace {
// Scans here end in well under a second; a loaded two-core machine gets plenty more.
constexpr int SCAN_TIMEOUT_MS = 30000;

// A job that ends only when cancelled: a search still running whenever it is polled.
template <class R>
Job<R> until_cancelled() {
    // The job sends no progress and looks at its flag every 2 ms, so it ends shortly after the
    // flag is set and runs for ever if nobody sets it.
    return Job<R>::spawn("qorv-test", [](ProgressSender, CancelFlag cancel) -> JobResult<R> {
        while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // An error needs no value of R, so the same body serves every report type the tests ask
        // for.
        return Err{JobError::Cancelled};
    });
}
}  // namespace

// Each test makes its own AppView and waits with the QTRY macros, which keep the event loop
// turning so that a scan's end can be taken in. The two folders are made once and shared by the
// tests, so a test that deletes its folder from disk makes a separate one.
class ShellViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString small_;
    // For the tests that must act while a scan is still running.
    QString large_;

    // The member hides the function of the same name, hence the qualified call. A failed QVERIFY
    // returns from this helper only, not from the test that called it. The caller points
    // QORV_CONFIG back at the absent file afterwards.
    void use_config(const QByteArray& text) { QVERIFY(shelltest::use_config(tmp_.path(), text)); }

private Q_SLOTS:
    // Qt Test runs this once before the other slots and skips them all if it fails, so they can
    // rely on both folders being there.
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        small_ = make_small(tmp_.path());
        large_ = make_large(tmp_.path());
        // Keep the user's own configuration out of the tests.
        qputenv("QORV_CONFIG", QFile::encodeName(tmp_.path() + "/absent.toml"));
    }

    // The view is made on a folder, or takes over the scan that the program's start began before it.
    static void made_or_launched() {
        // make_view fetches this column by name, so a test that calls make_view needs a data slot
        // that calls this function.
        QTest::addColumn<bool>("launched");
        QTest::newRow("made on the folder") << false;
        QTest::newRow("launched before") << true;
    }
    // The view is built in place in the caller's optional, since a QObject can be neither copied
    // nor moved. It then lives as long as the caller's variable.
    static void make_view(std::optional<AppView>& view, const std::string& folder) {
        // Reads the row of the test now running, so this works only inside a test whose data has a
        // bool column "launched".
        QFETCH(bool, launched);
        if (launched)
            view.emplace(Launch::at_start(folder));
        else
            view.emplace(folder);
    }

    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // for each row.
    void folder_argument_reaches_ready_data() { made_or_launched(); }
    void folder_argument_reaches_ready() {
        std::optional<AppView> made;
        make_view(made, raw(small_));
        AppView& view = *made;
        // No event has been handled since the view was made, and both rows must show the scanning
        // phase at this point.
        QCOMPARE(view.phase_kind(), PK::Scanning);
        QVERIFY(view.scan_title().contains(small_));
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        const Ready* ready = ready_of(view.phase());
        QVERIFY(ready);
        QCOMPARE(ready->scan.roots, std::vector<std::string>{raw(small_)});
        // One root: the chart root is that root's node, focused.
        QCOMPARE(ready->place.root, ready->scan.tree->node(0).first_child);
        // Focus on the chart's root means that the chart starts out not zoomed in.
        QCOMPARE(ready->place.focus, ready->place.root);
        QCOMPARE(view.root_label(), QStringLiteral("photos-2024"));
        QCOMPARE(view.root_tip(), QString::fromStdString(ready->crumb_label(ready->place.root) + "\nOpen another folder …"));
        QVERIFY(view.summary().contains(QStringLiteral(" entries")));
        QVERIFY(view.rescan_enabled());
        // The polling must stop with the scan, or an idle view would go on waking up.
        QVERIFY(!view.scan_polling());
    }

    void the_frame_hears_only_the_groups_that_changed() {
        AppView view(raw(small_));
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        Ready* ready = ready_of(view.phase());
        // The spies are made only now, after the first scan has ended, so that scan's own signals
        // are not counted.
        QSignalSpy repaints(&view, &AppView::changed);
        QSignalSpy phase(&view, &AppView::phase_changed);
        QSignalSpy toolbar(&view, &AppView::toolbar_changed);
        QSignalSpy summary(&view, &AppView::summary_changed);
        QSignalSpy scan(&view, &AppView::scan_changed);
        // A hover repaints the mode's view, not the toolbar or the phase.
        chart_of(*ready).hover = Hit::from(chart_of(*ready).arcs.at(1));
        chart_of(*ready).pointer = PointF{10, 10};
        // The two writes above are plain assignments and send nothing. This call makes the view
        // tell its listeners.
        AppViewHost::of(&view)->repaint_window();
        QCOMPARE(repaints.count(), 1);
        // Counts cannot be negative, so a sum of 0 means that none of the four signals was sent.
        QCOMPARE(phase.count() + toolbar.count() + summary.count() + scan.count(), 0);
        view.set_mode(Mode::Dupes);
        QCOMPARE(phase.count(), 1);
        QCOMPARE(toolbar.count(), 0);
        // A new scan changes the phase and the toolbar together.
        view.rescan_all();
        // A spy counts over its whole life: one phase signal came from the mode switch and the
        // second from this rescan, while the toolbar goes from 0 to 1.
        QCOMPARE(phase.count(), 2);
        QCOMPARE(toolbar.count(), 1);
    }

    void the_toolbar_follows_a_folder_rescan() {
        AppView view(raw(small_));
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        Ready* ready = ready_of(view.phase());
        QSignalSpy toolbar(&view, &AppView::toolbar_changed);
        // Started from the chart's menu: the storage view's host, not the root view, repaints.
        view.mode_view<StorageView>()->host()->rescan_folder(ready->place.root);
        // The subscan is already in place when rescan_folder returns, so no waiting is needed
        // before the checks on the toolbar.
        QVERIFY(ready->scan.subscan);
        QCOMPARE(toolbar.count(), 1);
        QVERIFY(!view.rescan_enabled());
        // Once this wait sees the subscan gone, the next check does not wait again, so the second
        // toolbar signal has to come in the same turn of the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(!ready->scan.subscan, SCAN_TIMEOUT_MS);
        QCOMPARE(toolbar.count(), 2);
        QVERIFY(view.rescan_enabled());
    }

    // A mode's own change refreshes that mode's controllers alone (the Clean up mode's tab bar, and the
    // tab it brings up); what the frame or every mode reads (the mode, the chart's focus from another
    // mode, the tree, the findings the chart marks) refreshes them all. Counted over every controller
    // the table of modes made, so a new mode's are too.
    void a_change_refreshes_the_modes_it_can_affect() {
        AppView view(raw(small_));
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        Ready* ready = ready_of(view.phase());
        // Takes only the view's direct children, so a ModeView nested deeper would not be counted.
        // The order found here is also the order of the counters below.
        const QList<ModeView*> controllers = view.findChildren<ModeView*>(Qt::FindDirectChildrenOnly);
        auto* storage = view.mode_view<StorageView>();
        auto* dupes = view.mode_view<DupesView>();
        auto* clean = view.mode_view<CleanView>();
        auto* dev = view.mode_view<DevView>();
        auto* sys = view.mode_view<SysView>();
        // With the developer preference, so that the Development tab can be shown.
        const std::optional<Prefs> prefs = prefs_global::get() ? std::optional(*prefs_global::get()) : std::nullopt;
        // Changes a copy. The preferences read above are put back at the end, or the defaults if
        // there were none.
        Prefs developer = prefs.value_or(Prefs{});
        developer.developer = true;
        prefs_global::set(developer);
        std::vector<NodeId> children;
        ready->scan.tree->for_each_child(ready->place.root, [&](NodeId c) { children.push_back(c); });
        // The rows need two different nodes: hovering goes from one to the other, while zooming
        // and ticking use the first.
        QVERIFY(children.size() >= 2);
        const int first = int(children[0]), second = int(children[1]);

        // The states the handlers act on: results (two sizes to choose from), or a job still running.
        std::vector<CancelFlag> running;
        // Two size choices are needed because the "size choice" row picks index 1, which is 1024
        // here. The fields are written directly, so this setup sends no signals.
        auto results = [&] {
            DupeResults found;
            found.size_choices = {1, 1024};
            ready->modes.state<DupeState>() = std::move(found);
            ready->modes.state<DevState>() = DevResults{};
            ready->modes.state<SysState>() = SysResults{};
        };
        // Puts an endless job into a state that a row's setup has just created. The type_identity
        // argument carries R only as a type, so that it can be deduced in an ordinary call.
        auto search = [&]<class Running, class R>(Running& state, std::type_identity<R>) {
            state.job.emplace(until_cancelled<R>());
            // Keeps a handle on the flag outside the state, because a later row may replace the
            // state and the job must still be stoppable at the end.
            running.push_back(state.job->cancel);
        };
        results();

        using Views = std::vector<const ModeView*>;
        // The expectation for a change that every mode must follow. It is built from the
        // controllers found, not from a written list.
        const Views window(controllers.begin(), controllers.end());
        // One change and the controllers that must refresh exactly once for it. Setup goes into
        // "before", whose refreshes are not counted.
        struct Row {
            const char* name;
            Mode in;
            std::function<void()> change;
            Views refreshed;
            // An empty lambda and not an empty std::function, which would throw when the loop
            // calls it.
            std::function<void()> before = [] {};
        };
        // The order matters, because all rows work on one view and keep what earlier rows left.
        // "storage: back" returns from the zoom before it, and "dupes: cancel" acts on the endless
        // search that the progress tick set up. The lambdas use "ready" throughout, so no row may
        // replace the whole phase, as rescan_all would: the pointer would then dangle.
        const Row rows[] = {
            {"storage: chart type", Mode::Storage, [&] { storage->set_view_mode(StorageValues::View::Treemap); }, {storage}},
            {"storage: colouring", Mode::Storage, [&] { storage->set_color_mode(StorageValues::Colors::FileType); }, {storage}},
            {"storage: list hover", Mode::Storage, [&] { storage->hover_row(second); }, {storage}},
            {"storage: list left", Mode::Storage, [&] { storage->leave_list(); }, {storage}, [&] { storage->hover_row(first); }},
            {"storage: zoom", Mode::Storage, [&] { storage->open_row(first); }, {storage}},
            {"storage: back", Mode::Storage, [&] { storage->back(); }, {storage}},
            {"dupes: filter", Mode::Dupes, [&] { dupes->set_show_software(true); }, {dupes}},
            {"dupes: nested", Mode::Dupes, [&] { dupes->set_hide_nested(false); }, {dupes}},
            {"dupes: embedded", Mode::Dupes, [&] { dupes->set_unlock_embedded(true); }, {dupes}},
            {"dupes: size choice", Mode::Dupes, [&] { dupes->set_size_index(1); }, {dupes}},
            {"dupes: tab", Mode::Dupes, [&] { dupes->set_tab(DupesView::TabValue::Files); }, {dupes}},
            {"dupes: file tick", Mode::Dupes, [&] { dupes->toggle_file(quint32(first)); }, {dupes}},
            {"dupes: files cleared", Mode::Dupes, [&] { dupes->clear_files(); }, {dupes}},
            {"dupes: folder tick", Mode::Dupes, [&] { dupes->toggle_folder(quint32(first)); }, {dupes}},
            {"dupes: folders cleared", Mode::Dupes, [&] { dupes->clear_folders(); }, {dupes}},
            {"dupes: comparison section", Mode::Dupes, [&] { dupes->toggle_section(0); }, {dupes}},
            {"dupes: comparison closed", Mode::Dupes, [&] { dupes->close_compare(); }, {dupes}},
            {"dupes: similarity", Mode::Dupes, [&] { dupes->set_similarity(55); }, window},
            {"dupes: progress tick", Mode::Dupes, [&] { dupes->poll(); }, {dupes},
             [&] { search(ready->modes.state<DupeState>().emplace<DupeSearch>(), std::type_identity<DupeReport>{}); }},
            {"dupes: cancel", Mode::Dupes, [&] { dupes->cancel(); }, {dupes}},
            {"dupes: start", Mode::Dupes, [&] { dupes->start(); }, window},
            {"dev: grouping", Mode::Clean, [&] { dev->set_grouping(int(Grouping::ByKind)); }, {dev}},
            {"dev: selection", Mode::Clean, [&] { dev->select_safe(); }, {dev}},
            {"dev: tick", Mode::Clean, [&] { dev->toggle(quint32(first)); }, {dev}},
            {"dev: cleared", Mode::Clean, [&] { dev->clear_selection(); }, {dev}},
            {"dev: unsafe", Mode::Clean, [&] { dev->set_show_unsafe(true); }, {dev}},
            {"dev: global", Mode::Clean, [&] { dev->set_show_global(true); }, {dev}},
            {"dev: minimum age", Mode::Clean, [&] { dev->set_min_age(30); }, {dev}},
            {"dev: progress tick", Mode::Clean, [&] { dev->poll(); }, {dev},
             [&] { search(ready->modes.state<DevState>().emplace<DevSearch>(), std::type_identity<CleanReport>{}); }},
            {"dev: start", Mode::Clean, [&] { dev->start(); }, window},
            {"clean: development tab", Mode::Clean, [&] { clean->set_tab(CleanView::TabValue::Development); }, {clean, dev}},
            {"clean: system tab", Mode::Clean, [&] { clean->set_tab(CleanView::TabValue::System); }, {clean}},
            {"sys: selection", Mode::Clean, [&] { sys->toggle_item(QStringLiteral("none"), true); }, {sys}},
            {"sys: card", Mode::Clean, [&] { sys->toggle_card(QStringLiteral("none"), true); }, {sys}},
            {"sys: clear", Mode::Clean, [&] { sys->clear_selection(); }, {sys}},
            {"sys: cleaning tick", Mode::Clean, [&] { sys->poll_clean(); }, {sys},
             [&] { search(ready->modes.state<SysState>().emplace<SysResults>().cleaning.emplace(),
                          std::type_identity<SysCleanResult>{}); }},
            {"sys: measuring tick", Mode::Clean, [&] { sys->poll_measure(); }, {sys},
             [&] { search(ready->modes.state<SysState>().emplace<SysMeasure>(), std::type_identity<SysReport>{}); }},
            {"window: mode switch", Mode::Storage, [&] { view.set_mode(Mode::Dupes); }, window},
            {"window: show in chart", Mode::Dupes, [&] { dupes->show_in_chart(quint32(first)); }, window},
            {"window: repaint", Mode::Clean, [&] { AppViewHost::of(&view)->repaint_window(); }, window},
            // Last: the rescan's end repaints the window once more, later.
            {"window: folder rescan", Mode::Storage, [&] { storage->host()->rescan_folder(NodeId(first)); }, window},
        };
        // Failures are gathered and not checked inside the loop, so one run reports every wrong
        // row and the cleanup after the loop is still reached.
        QStringList failures;
        for (const Row& row : rows) {
            // Entering the mode can itself refresh controllers, so it happens before the counters
            // are read, and so does the row's setup.
            view.set_mode(row.in);
            row.before();
            std::vector<int> before;
            for (const ModeView* c : controllers) before.push_back(c->refreshes());
            row.change();
            QStringList wrong;
            for (qsizetype i = 0; i < controllers.size(); ++i) {
                const ModeView* c = controllers[i];
                // Two refreshes are as wrong as none. For "clean: development tab" the expected
                // counts are 1 for clean and dev and 0 for storage, dupes and sys.
                const int expected = std::count(row.refreshed.begin(), row.refreshed.end(), c) ? 1 : 0;
                const int delta = c->refreshes() - before[size_t(i)];
                if (delta != expected) wrong << QStringLiteral("%1 %2 (not %3)").arg(c->objectName()).arg(delta).arg(expected);
            }
            if (!wrong.isEmpty()) failures << QStringLiteral("%1: %2").arg(row.name, wrong.join(QStringLiteral(", ")));
        }
        // The cleanup comes before the check, because a failing QVERIFY2 returns at once. The
        // endless jobs would then keep running and the developer preference would leak into later
        // tests.
        for (const CancelFlag& flag : running) flag->store(true);
        prefs_global::set(prefs.value_or(Prefs{}));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        // The last row's folder rescan may still be running, so the test lets it end before the
        // view goes.
        QTRY_VERIFY_WITH_TIMEOUT(!ready->scan.subscan, SCAN_TIMEOUT_MS);
    }

    // A mode refreshes at its own changes and the window's only; what changed while another mode was
    // shown is on its screen once it is entered.
    void a_mode_shows_what_changed_while_it_was_away() {
        AppView view(raw(small_));
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        Ready* ready = ready_of(view.phase());
        auto* dupes = view.mode_view<DupesView>();
        QVERIFY(dupes->files_label().isEmpty());
        ready->modes.state<DupeState>() = DupeResults{};
        // A change in the storage mode refreshes that mode alone, so the results written above
        // must not show in the duplicates view yet.
        view.mode_view<StorageView>()->set_view_mode(StorageValues::View::Treemap);
        QVERIFY(dupes->files_label().isEmpty());
        // Entering the mode is what refreshes it: the state and the label now come from the
        // results stored while it was away.
        view.set_mode(Mode::Dupes);
        QCOMPARE(dupes->state(), DupesView::StateKind::Results);
        QVERIFY(!dupes->files_label().isEmpty());
    }

    void no_mode_shows_a_removed_node_in_the_chart() {
        AppView view(raw(small_));
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        Ready* ready = ready_of(view.phase());
        // 0 can mark "none found" because node 0 is the parent of the scan roots and so is never a
        // child. The loop leaves the last child here.
        NodeId gone = 0;
        ready->scan.tree->for_each_child(ready->place.root, [&](NodeId c) { gone = c; });
        QVERIFY(gone != 0);
        // Only the tree in memory changes and nothing is repainted, so the id stands for one that
        // a mode still holds after its node has gone.
        ready->tree_mut().remove(gone);
        for (ModeView* mode : std::initializer_list<ModeView*>{view.mode_view<DupesView>(), view.mode_view<DevView>()}) {
            // Set again for each controller, so both start from the same mode. Showing a node in
            // the chart would leave this mode, so staying in it means the request was ignored.
            view.set_mode(Mode::Dupes);
            mode->show_in_chart(gone);
            QCOMPARE(view.mode(), Mode::Dupes);
        }
    }

    void a_folder_name_that_is_not_utf8_is_kept_as_bytes() {
        // Neither byte is valid UTF-8 here: 0xE9 would need continuation bytes but is followed by
        // "-", and 0xFF never occurs. Each becomes one U+FFFD, hence the two replacement
        // characters expected below.
        std::string root = raw(tmp_.path()) + "/caf\xe9-\xff";
        // The plain system call takes the bytes as they are. A path held in a QString could not
        // carry them.
        QVERIFY(::mkdir(root.c_str(), 0755) == 0);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the scan starts.
        std::ofstream(root + "/x.bin") << std::string(4096, 'q');
        AppView view(root);
        // Shown with replacement characters, scanned under the exact bytes.
        QVERIFY(view.scan_title().contains(QStringLiteral("caf\uFFFD-\uFFFD")));
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        const Ready* ready = ready_of(view.phase());
        QCOMPARE(ready->scan.roots, std::vector<std::string>{root});
        // The one descendant is x.bin. Finding it shows that the folder was opened under its exact
        // bytes, not under the name displayed.
        QCOMPARE(ready->scan.tree->node(ready->place.root).descendants, uint32_t{1});
        QCOMPARE(view.root_label(), QStringLiteral("caf\uFFFD-\uFFFD"));
        // QTemporaryDir cannot name these bytes, so it would leave the folder behind.
        std::filesystem::remove_all(root);
    }

    void several_roots_are_children_of_node_zero() {
        QString second = make_small(tmp_.path() + "/second");
        AppView view(std::nullopt);
        view.start({raw(small_), raw(second)});
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        const Ready* ready = ready_of(view.phase());
        // With several roots the chart starts at their common parent, node 0. With a single root
        // it starts at that root's own node.
        QCOMPARE(ready->place.root, NodeId{0});
        QCOMPARE(ready->scan.tree->children(0).size(), size_t{2});
        // The chip names the joined roots, not the last folder.
        QCOMPARE(view.root_label(), QString::fromStdString(ready->crumb_label(0)));
        QVERIFY(view.root_label() != QStringLiteral("photos-2024"));
    }

    void cancel_returns_to_start() {
        AppView view(std::nullopt);
        view.start({raw(large_)});
        QCOMPARE(view.phase_kind(), PK::Scanning);
        // Made after start(), so that only signals from the cancelling are counted.
        QSignalSpy repaints(&view, &AppView::changed);
        view.cancel_scan();
        // Cancelling only sets the flag: the scanning screen stays until the worker stops.
        QCOMPARE(view.phase_kind(), PK::Scanning);
        QCOMPARE(repaints.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Start, SCAN_TIMEOUT_MS);
        // The roots went with the cancelled scan.
        view.rescan_all();
        // With no roots remembered, rescan_all does nothing. It does not reach the Failed phase
        // that start() gives for an empty list of roots.
        QCOMPARE(view.phase_kind(), PK::Start);
    }

    void failed_starts_show_the_reason() {
        struct Case {
            const char* name;
            std::vector<std::string> roots;
            QString text;
        };
        std::string missing = raw(tmp_.path() + "/no-such-folder");
        const Case cases[] = {
            {"missing root", {missing}, "Cannot scan: cannot read " + QString::fromStdString(missing) + ": Not found"},
            {"no roots", {}, QStringLiteral("Cannot scan: no scan roots given")},
        };
        for (const Case& c : cases) {
            // A new view for each case, so that neither the phase nor the signal count carries
            // over.
            AppView view(std::nullopt);
            QSignalSpy repaints(&view, &AppView::changed);
            view.start(c.roots);
            // Checked without waiting: a start that cannot begin has failed by the time start()
            // returns. The name tells which case broke.
            QVERIFY2(view.phase_kind() == PK::Failed, c.name);
            QCOMPARE(view.failed_text(), c.text);
            QCOMPARE(repaints.count(), 1);
            QVERIFY(!view.scan_polling());
        }
        // A missing command-line folder ends the same way.
        AppView view(missing);
        QCOMPARE(view.phase_kind(), PK::Failed);
    }

    void rescan_of_a_vanished_folder_fails_and_drops_the_tree() {
        // This test deletes its folder, so it must not use the shared one.
        QTemporaryDir gone;
        QString root = make_small(gone.path());
        AppView view(raw(root));
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        QVERIFY(gone.remove());
        view.rescan_all();
        // The rescan finds the folder missing before any worker runs, so the failure shows at
        // once. The old tree goes too and is not left on screen as if it were current.
        QCOMPARE(view.phase_kind(), PK::Failed);
        QVERIFY(view.failed_text().endsWith(QStringLiteral(": Not found")));
        QVERIFY(!ready_of(view.phase()));
    }

    void a_second_start_replaces_the_first_scan() {
        AppView view(std::nullopt);
        view.start({raw(large_)});
        auto* first = std::get_if<PhaseScanning>(&view.phase());
        QVERIFY(first && first->job);
        // "first" points into the phase that the next start() replaces, so the flag is taken out
        // beforehand. The weak pointer does not keep it alive: if the abandoned worker has already
        // ended and released it, lock() gives null and the check is skipped.
        std::weak_ptr<std::atomic<bool>> first_cancel = first->job->cancel;
        view.start({raw(small_)});
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        QCOMPARE(ready_of(view.phase())->scan.roots, std::vector<std::string>{raw(small_)});
        // Abandoned, not cancelled; and its result never replaces the one shown.
        if (auto flag = first_cancel.lock()) QVERIFY(!flag->load());
        const Ready* shown = ready_of(view.phase());
        // Unlike a plain sleep, qWait handles events, so a poll that was still active would get
        // three ticks in which to act.
        QTest::qWait(3 * int(PollTask::TICK.count()));
        QCOMPARE(ready_of(view.phase()), shown);
    }

    void bad_configuration_prints_two_lines_and_still_scans_data() { made_or_launched(); }
    void bad_configuration_prints_two_lines_and_still_scans() {
        use_config("[scan]\nno_such_key = 1\n");
        // The expected error comes from loading the same file directly, so the test does not
        // repeat the parser's wording. It is loaded before the capture starts, which keeps the
        // captured text to what making the view prints.
        auto expected = Config::load();
        QVERIFY(!expected.ok());
        std::string e = expected.error().text();
        std::string text;
        std::optional<AppView> view;
        {
            // The text is read before this scope ends the capture. The view is declared outside
            // it, so its scan goes on afterwards.
            StderrCapture err;
            make_view(view, raw(small_));
            text = err.text();
        }
        // Reset before the comparison, because a failing QCOMPARE returns and would leave the bad
        // configuration to the tests that follow.
        qputenv("QORV_CONFIG", QFile::encodeName(tmp_.path() + "/absent.toml"));
        QCOMPARE(QString::fromStdString(text),
                 QString::fromStdString("settings: " + e + "\n" + config_error_text(expected.error()) + "\n"));
        QTRY_COMPARE_WITH_TIMEOUT(view->phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
    }

    void mode_switch_needs_a_tree() {
        AppView view(std::nullopt);
        QSignalSpy repaints(&view, &AppView::changed);
        view.set_mode(Mode::Clean);
        // Without a tree the switch is refused silently, with no repaint.
        QCOMPARE(repaints.count(), 0);
        view.start({raw(small_)});
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        // Puts a hover into the chart by hand. The switch must clear it, or the chart would still
        // mark a node that the pointer has left.
        chart_of(*ready_of(view.phase())).hover.target = HIT_NODE;
        view.set_mode(Mode::Dupes);
        QCOMPARE(view.mode(), Mode::Dupes);
        QVERIFY(chart_of(*ready_of(view.phase())).hover.empty());
    }
};

// A main of its own in place of the Qt Test macro, because the language must be set up before the
// tests and the process must end through shutdown::finish.
int main(int argc, char** argv) {
    // The tests compare English texts such as "Cannot scan: no scan roots given", so the language
    // is fixed before i18n::init runs, whatever the user's locale.
    qputenv("LANGUAGE", "en");
    i18n::init(std::nullopt);
    QCoreApplication app(argc, argv);
    // Declared outside the block so that the result outlives the test object and can be given to
    // finish().
    int status;
    {
        // finish() ends the process without unwinding: the test's temporary folder goes first.
        ShellViewTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    // Abandoned scans may still run; end the way the program does.
    shutdown::finish(status, std::chrono::milliseconds(0));
}

#include "test_shell_view.moc"
