// The Clean up mode's controllers over real searches, driven through the root view without a
// window: which tab starts what, restart and cancel on a rescan, an invalid configuration, and the
// move to the trash through the application's trash queue, in a temporary home.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/i18n.h"
#include "gui/app/rescan.h"
#include "gui/clean/clean_view.h"
#include "gui/clean/dev_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/shell.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"
#include "ready_support.h"
#include "shell_support.h"
#include "support/change_time.h"

using namespace qorv;
using namespace qorv::shelltest;
using qorv::testing::id_of;
using PK = AppView::PhaseKind;

namespace {
// Upper bound for every wait in these tests. Each wait ends as soon as its condition holds, so the
// full time is spent only when a test fails.
constexpr int TIMEOUT_MS = 30000;
using CS = DevView::SearchState;
constexpr CS IDLE = CS::Idle, SEARCHING = CS::Searching, RESULTS = CS::Results, FAILED = CS::Failed;

// Copies the current preferences when there are any, so only the developer switch changes. The
// setting is global to the process, which is why init() turns it on again before each test.
void set_developer(bool on) {
    Prefs p = prefs_global::get() ? *prefs_global::get() : Prefs{};
    p.developer = on;
    prefs_global::set(p);
}

// The texts in the order Notifications holds them. The trash tests rely on that order: the moved
// folders come first, the skipped ones second.
QStringList notes() {
    QStringList out;
    for (const auto& n : Notifications::instance().notes()) out << n.text;
    return out;
}
}  // namespace

// All tests share one temporary directory, one home and one configuration, but each builds its own
// AppView and so scans anew. Tests that move folders make their own project tree, because the
// others count on finding three projects in the shared one.
class ShellCleanTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // Root of the tree shared by the tests that move nothing to the trash, written once in
    // initTestCase().
    QString projects_;

    // Runs the event loop until the scan is done. Gives null when the time runs out, so callers
    // check the pointer before using it. The result comes out of the view's own phase and is meant
    // for use while that view lives.
    static Ready* scanned(AppView& view) {
        if (!QTest::qWaitFor([&] { return view.phase_kind() == PK::Ready; }, TIMEOUT_MS)) return nullptr;
        return ready_of(view.phase());
    }
    // Three projects with dependencies; the first is the largest.
    QString make_projects(const QString& name) {
        const QString root = tmp_.path() + "/" + name;
        // The size falls by 5000 per project: web gets an index.js of 30000, shop 25000 and blog
        // 20000. The test that rewrites shop's file at an unchanged size depends on the 25000.
        int size = 30000;
        for (const char* p : {"web", "shop", "blog"}) {
            write_file(root + "/" + p + "/package.json", 10);
            write_file(root + "/" + p + "/node_modules/.package-lock.json", 50);
            write_file(root + "/" + p + "/node_modules/dep/index.js", size);
            size -= 5000;
        }
        return root;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        // The trash and the global caches live in this temporary home, never the real one.
        QDir().mkpath(tmp_.path() + "/home");
        QDir().mkpath(tmp_.path() + "/data");
        // Set before the first test creates a view. The trash follows XDG_DATA_HOME, so moved
        // folders turn up below data/Trash, where the trash test looks for them.
        qputenv("HOME", QFile::encodeName(tmp_.path() + "/home"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp_.path() + "/data"));
        // The tests compare whole English sentences, so the language is fixed.
        i18n::init("en");
        QVERIFY(use_config(tmp_.path(), ""));
        projects_ = make_projects("projects");
    }
    // Notifications live in one shared instance. Without clearing them, what one test was told
    // would count in the next one's notes().
    void init() {
        Notifications::instance().clear();
        set_developer(true);
    }

    void developer_off_shows_only_the_system_tab() {
        set_developer(false);
        AppView view(raw(projects_));
        Ready* ready = scanned(view);
        QVERIFY(ready);
        DevView& c = *view.mode_view<DevView>();
        CleanView& tabs = *view.mode_view<CleanView>();
        // The stored tab is Development on purpose: with the developer switch off, entering the
        // mode must still show the System tab and start no search.
        ready->modes.get<DevModeState>().tab = CleanTab::Development;
        QSignalSpy system(&tabs, &CleanView::system_shown);
        view.set_mode(Mode::Clean);
        QCOMPARE(system.count(), 1);
        QCOMPARE(c.state(), IDLE);
        QVERIFY(!tabs.show_tabs());
        QVERIFY(!c.polling());
    }

    void choosing_the_mode_starts_the_search_once() {
        AppView view(raw(projects_));
        Ready* ready = scanned(view);
        QVERIFY(ready);
        DevView& c = *view.mode_view<DevView>();
        CleanView& tabs = *view.mode_view<CleanView>();
        QSignalSpy system(&tabs, &CleanView::system_shown);
        view.set_mode(Mode::Clean);
        QCOMPARE(system.count(), 1);  // the System tab is chosen first
        QCOMPARE(c.state(), IDLE);
        // The search starts inside this call. The next two checks run before the event loop turns,
        // so the progress still stands at 0 of 0.
        tabs.set_tab(CleanView::TabValue::Development);
        QCOMPARE(c.state(), SEARCHING);
        QCOMPARE(c.progress_text(), QStringLiteral("0 of 0 findings checked"));
        QTRY_COMPARE_WITH_TIMEOUT(c.state(), RESULTS, TIMEOUT_MS);
        auto& r = std::get<DevResults>(ready->modes.state<DevState>());
        QCOMPARE(r.report.findings.size(), size_t(3));
        QCOMPARE(r.recent_days, uint64_t(14));
        // The Clean up mode is on screen here, so the three findings are laid out as three cards.
        QCOMPARE(c.cards()->rowCount(), 3);
        // Only the first nine characters are compared, exactly the length of "3 folders"; what
        // follows is left unchecked.
        QCOMPARE(c.summary().left(9), QStringLiteral("3 folders"));
        QCOMPARE(ready->marks->size(), size_t(3));
        // Results stay: neither the tab nor the mode starts another search.
        const uint64_t id = r.id;
        tabs.set_tab(CleanView::TabValue::Development);
        view.set_mode(Mode::Clean);
        // Had either call started a search, the state would no longer hold DevResults and std::get
        // would throw; an equal id shows that these are the same results.
        QCOMPARE(std::get<DevResults>(ready->modes.state<DevState>()).id, id);
        QVERIFY(notes().isEmpty());
    }

    void results_arrive_in_another_mode_and_marks_follow() {
        AppView view(raw(projects_));
        Ready* ready = scanned(view);
        QVERIFY(ready);
        // With the tab stored beforehand, set_mode() alone starts the search; set_tab() is not
        // needed.
        ready->modes.get<DevModeState>().tab = CleanTab::Development;
        view.set_mode(Mode::Clean);
        QCOMPARE(view.mode_view<DevView>()->state(), SEARCHING);
        view.set_mode(Mode::Storage);
        QTRY_COMPARE_WITH_TIMEOUT(view.mode_view<DevView>()->state(), RESULTS, TIMEOUT_MS);
        QCOMPARE(ready->marks->size(), size_t(3));
        QCOMPARE(view.mode_view<DevView>()->cards()->rowCount(), 0);  // nothing is laid out off screen
    }

    void restart_cancels_and_a_rescan_resets_to_idle() {
        AppView view(raw(projects_));
        Ready* ready = scanned(view);
        QVERIFY(ready);
        DevView& c = *view.mode_view<DevView>();
        c.start();
        // Keeps the first job's flag in hand, since the second start() replaces the DevSearch it
        // is read from.
        CancelFlag old = std::get<DevSearch>(ready->modes.state<DevState>()).job->cancel;
        c.start();
        QVERIFY(old->load());
        CancelFlag current = std::get<DevSearch>(ready->modes.state<DevState>()).job->cancel;
        QVERIFY(current != old && !current->load());

        // A subtree rescan that ends during the search cancels it; the next tab choice searches again.
        RescanStartResult s = start_rescan(*ready, id_of(*ready->scan.tree, "web"), {});
        QCOMPARE(s.state, RescanStart::Started);
        // Polled without the event loop: the search's end, told to the window at once, must not be taken
        // before the rescan's.
        RescanStep step;
        // A bound for the loop below, which has no event loop to time it out. If it is reached,
        // the check on the last step fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
        while ((step = poll_rescan(*ready)).state != RescanPoll::Ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QCOMPARE(step.state, RescanPoll::Ended);
        // Checked straight after the loop, with no events handled between: by the time the
        // rescan's end is reported, the search is already cancelled and its state idle.
        QVERIFY(current->load());
        QVERIFY(std::holds_alternative<DevIdle>(ready->modes.state<DevState>()));
        // Polling stops only once the event loop runs again, hence a wait here and not a plain
        // check.
        QTRY_VERIFY_WITH_TIMEOUT(!c.polling(), TIMEOUT_MS);
        // Writes the mode without going through set_mode(), so the search that follows can only
        // come from set_tab().
        ready->modes.mode = Mode::Clean;
        view.mode_view<CleanView>()->set_tab(CleanView::TabValue::Development);
        QCOMPARE(c.state(), SEARCHING);
        QTRY_COMPARE_WITH_TIMEOUT(c.state(), RESULTS, TIMEOUT_MS);
    }

    void invalid_configuration_is_told_and_the_search_still_runs() {
        AppView view(raw(projects_));
        QVERIFY(scanned(view));
        // Changed after the scan, so it is start() that meets the bad value. The opening quote of
        // "soon" is the 15th character of the second line, which is the position the notification
        // must name.
        QVERIFY(use_config(tmp_.path(), "[cleaner]\nrecent_days = \"soon\"\n"));
        view.mode_view<DevView>()->start();
        QCOMPARE(view.mode_view<DevView>()->state(), SEARCHING);
        QCOMPARE(notes().size(), 1);
        QVERIFY(notes()[0].startsWith(QStringLiteral("Settings are invalid, keeping the previous ones: ")));
        // One line, as a notification can show it.
        QVERIFY2(!notes()[0].contains('\n') && notes()[0].endsWith(QStringLiteral(
                     "config.toml, line 2, column 15: invalid type: string \"soon\", expected u64")),
                 qPrintable(notes()[0]));
        QTRY_COMPARE_WITH_TIMEOUT(view.mode_view<DevView>()->state(), RESULTS, TIMEOUT_MS);
        // The configuration outlives this test, so a valid one is put back for the next.
        QVERIFY(use_config(tmp_.path(), ""));
    }

    // Calls each handler while the state is still DevIdle, including accept() with no question
    // asked: the state must stay idle and no dialog may be requested.
    void handlers_change_nothing_without_results() {
        AppView view(raw(projects_));
        Ready* ready = scanned(view);
        QVERIFY(ready);
        DevView& c = *view.mode_view<DevView>();
        QSignalSpy asked(c.confirm(), &Confirmation::asked);
        c.select_safe();
        c.toggle(1);
        c.set_min_age(30);
        c.confirm_trash();
        c.confirm()->accept();
        QVERIFY(std::holds_alternative<DevIdle>(ready->modes.state<DevState>()));
        QCOMPARE(asked.count(), 0);
    }

    void trash_flow_moves_the_selection_through_the_queue() {
        const QString root = make_projects("to-trash");
        AppView view(raw(root));
        Ready* ready = scanned(view);
        QVERIFY(ready);
        ready->modes.mode = Mode::Clean;
        ready->modes.get<DevModeState>().tab = CleanTab::Development;
        DevView& c = *view.mode_view<DevView>();
        // The trash step compares change times with the search's start. The files just written
        // must lie before it, or web would be kept as changed as well.
        qorv::testing::wait_past_changes_so_far(tmp_.path().toStdString());
        c.start();
        QTRY_COMPARE_WITH_TIMEOUT(c.state(), RESULTS, TIMEOUT_MS);
        auto* r = &std::get<DevResults>(ready->modes.state<DevState>());
        c.select_safe();
        QCOMPARE(r->selected.size(), size_t(0));  // all three were changed today: active projects
        const NodeId web = id_of(*ready->scan.tree, "web/node_modules"), shop = id_of(*ready->scan.tree, "shop/node_modules");
        c.toggle(web);
        c.toggle(shop);
        QVERIFY(c.any_selected());
        write_file(root + "/shop/node_modules/dep/extra.js", 10);  // changed since the scan

        QSignalSpy asked(c.confirm(), &Confirmation::asked);
        c.confirm_trash();
        // The signal's arguments are the title, the body and the label of the accepting button, in
        // that order.
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked[0][0].toString(), QStringLiteral("Move 2 folders to the Trash?"));
        QVERIFY(asked[0][1].toString().contains(QStringLiteral("Regenerate with: npm install")));
        QCOMPARE(asked[0][2].toString(), QStringLiteral("Move to Trash"));

        // A dialog made for other results does nothing.
        const uint64_t results_id = r->id;
        // Another id stands for results replaced while the dialog was open. The real id is then
        // restored and the question asked again.
        r->id = results_id + 1;
        c.confirm()->accept();
        QVERIFY(!r->trashing);
        r->id = results_id;
        c.confirm_trash();
        // Created before accept(), so that the signal cannot be missed.
        QSignalSpy finished(&c, &DevView::trash_finished);
        c.confirm()->accept();
        QVERIFY(c.trashing());
        QCOMPARE(c.footer_text(), QStringLiteral("Checking …"));
        QVERIFY(finished.wait(TIMEOUT_MS));
        // Fetched again, because the state may have been replaced while the event loop ran and the
        // old pointer would then dangle.
        r = &std::get<DevResults>(ready->modes.state<DevState>());
        QVERIFY(!r->trashing);
        QVERIFY(!ready->scan.tree->is_live(web));
        QVERIFY(!QFileInfo::exists(root + "/web/node_modules"));
        QVERIFY(QFileInfo::exists(tmp_.path() + "/data/Trash/files/node_modules"));
        // The moved folder leaves the selection, the skipped one stays in it.
        QCOMPARE(r->selected, (std::unordered_set<NodeId>{shop}));
        const QStringList told = notes();
        QCOMPARE(told.size(), 2);
        QVERIFY(told[0].startsWith(QStringLiteral("1 folder moved to the Trash, ")));
        QCOMPARE(told[1], QStringLiteral("1 folder skipped: Changed since the scan (node_modules)"));
    }

    // A folder rewritten after the search with its size kept passes the comparison with the scan; the
    // search's start time keeps it, and the notification says so.
    void trash_flow_keeps_a_folder_changed_since_the_search() {
        const QString root = make_projects("since-search");
        AppView view(raw(root));
        Ready* ready = scanned(view);
        QVERIFY(ready);
        ready->modes.mode = Mode::Clean;
        ready->modes.get<DevModeState>().tab = CleanTab::Development;
        DevView& c = *view.mode_view<DevView>();
        qorv::testing::wait_past_changes_so_far(tmp_.path().toStdString());
        c.start();
        QTRY_COMPARE_WITH_TIMEOUT(c.state(), RESULTS, TIMEOUT_MS);
        const NodeId web = id_of(*ready->scan.tree, "web/node_modules"), shop = id_of(*ready->scan.tree, "shop/node_modules");
        c.toggle(web);
        c.toggle(shop);
        // Written once the results are in, so its change time is later than the search's start.
        write_file(root + "/shop/node_modules/dep/index.js", 25000);  // the same size as before

        c.confirm_trash();
        QSignalSpy finished(&c, &DevView::trash_finished);
        c.confirm()->accept();
        QVERIFY(finished.wait(TIMEOUT_MS));
        QVERIFY(!QFileInfo::exists(root + "/web/node_modules"));
        QVERIFY(QFileInfo::exists(root + "/shop/node_modules/dep/index.js"));
        // A skipped folder stays live in the tree and selected, just as it stays on disk.
        QVERIFY(ready->scan.tree->is_live(shop));
        QCOMPARE(std::get<DevResults>(ready->modes.state<DevState>()).selected, (std::unordered_set<NodeId>{shop}));
        const QStringList told = notes();
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[1], QStringLiteral("1 folder skipped: Changed since the search (node_modules)"));
        QCOMPARE(Notifications::instance().notes()[1].kind, Notifications::Kind::Error);
    }
};

// Provides a QCoreApplication only, which is enough as no window is opened.
QTEST_GUILESS_MAIN(ShellCleanTest)
#include "test_shell_clean.moc"
