// The Duplicates mode's controller over real searches: start, cancel, restart, failure, and the
// Files tab's handlers on the results, driven through the root view without a window.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/app/dupes/mode_state.h"
#include "gui/app/i18n.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "shell_support.h"

using namespace qorv;
using namespace qorv::shelltest;
using PK = AppView::PhaseKind;

namespace {
// Upper bound for a wait on a scan or a search. The waits return as soon as their condition holds,
// so the full 30 seconds pass only when a test fails.
constexpr int TIMEOUT_MS = 30000;
constexpr auto IDLE = DupesView::StateKind::Idle, SEARCHING = DupesView::StateKind::Searching,
               RESULTS = DupesView::StateKind::Results, FAILED = DupesView::StateKind::Failed;
}  // namespace

// Each test builds its own AppView and scans afresh. The fixture folders and the configuration are
// shared, so a test that changes the configuration has to put it back for the tests after it.
class ShellDupesTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString small_;
    QString large_;

    // The QVERIFY returns from this helper alone: on a failure the test is marked as failed, but
    // the calling function runs on.
    void use_config(const QByteArray& text) { QVERIFY(shelltest::use_config(tmp_.path(), text)); }

    // Runs the event loop until the scan is done. The result is null after a timeout, so callers
    // check it before use, and it belongs to the view's phase, so it must not outlive the view.
    static Ready* scanned(AppView& view) {
        if (!QTest::qWaitFor([&] { return view.phase_kind() == PK::Ready; }, TIMEOUT_MS)) return nullptr;
        return ready_of(view.phase());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        i18n::init("en");
        // Two identical pairs of different sizes and a lone file.
        small_ = tmp_.path() + "/copies";
        // The sizes lie on both sides of the 1 MiB step used below: 3 MiB stays, 20000 bytes goes.
        // The lone file's 9000 bytes exceed the configured minimum of 4096, so it is the lack of a
        // copy, not its size, that keeps it out of the report.
        write_file(small_ + "/a/big.bin", 3 * 1024 * 1024);
        write_file(small_ + "/b/big-copy.bin", 3 * 1024 * 1024);
        write_file(small_ + "/a/small.bin", 20000);
        write_file(small_ + "/c/small.bin", 20000);
        write_file(small_ + "/lone.bin", 9000);
        // Many equal files: a search that is still hashing right after its start.
        large_ = tmp_.path() + "/many";
        // 200 files of 200000 bytes, about 40 MB, ten to a folder. The cancel and restart tests
        // need a search that is still running when they read its job.
        for (int i = 0; i < 200; ++i) write_file(QStringLiteral("%1/d%2/f%3.bin").arg(large_).arg(i % 20).arg(i), 200000);
        use_config("[duplicates]\nmin_file_size = 4096\n");
    }

    void search_then_select() {
        AppView view(raw(small_));
        Ready* ready = scanned(view);
        QVERIFY(ready);
        DupesView& d = *view.mode_view<DupesView>();
        QCOMPARE(d.state(), IDLE);
        view.set_mode(Mode::Dupes);
        d.start();
        // Read with no event loop run in between: start() itself has to change the state.
        QCOMPARE(d.state(), SEARCHING);
        QTRY_COMPARE_WITH_TIMEOUT(d.state(), RESULTS, TIMEOUT_MS);
        QVERIFY(!d.polling());
        // A reference into the state variant, valid only while it holds DupeResults. Another
        // start() would replace that alternative, so this test starts no second search.
        auto& r = std::get<DupeResults>(ready->modes.state<DupeState>());
        QCOMPARE(r.report.files.size(), size_t(2));
        QCOMPARE(r.min_size, uint64_t(4096));
        QCOMPARE(d.files_label(), QStringLiteral("Files (2)"));
        QCOMPARE(d.files()->selection_text(), QStringLiteral("0 files selected · 0 B freed"));
        QVERIFY(d.files()->footer_disabled());
        QCOMPARE(d.files()->cards()->cards().size(), size_t(2));
        QCOMPARE(d.files()->cards()->rowCount(), 6);  // a head and two copies per card
        DupeCards* cards = d.files()->cards();
        QVERIFY(cards->data(cards->index(0), HeadRole).toBool());
        const QString path = cards->data(cards->index(1), PathRole).toString();
        QVERIFY2(path.startsWith("a/") || path.startsWith("b/"), qPrintable(path));  // relative to the scanned folder

        // Ticking one copy of a pair disables the other; the footer and marks follow.
        const FileGroup& big = r.report.files[0];
        const NodeId first = big.members[0].node, second = big.members[1].node;
        d.toggle_file(first);
        QVERIFY(r.checked_files.count(first));
        QVERIFY(d.files()->selection_text().startsWith(QStringLiteral("1 file selected · 3.0 MiB freed")));
        QVERIFY(!d.files()->footer_disabled());
        QVERIFY(!d.files()->cards()->cards()[0].rows[1].enabled);
        d.toggle_file(second);  // refused: one copy stays
        QVERIFY(!r.checked_files.count(second));
        QCOMPARE(ready->marks->at(first), Mark::File);

        // The minimum size hides the small pair and prunes its tick; lowering it brings no tick back.
        d.keep_one(1);
        // One tick in each pair, two in all; the tick already set in the big pair does not add a
        // third.
        QCOMPARE(r.checked_files.size(), size_t(2));
        d.set_size_index(1);  // 1 MiB
        QCOMPARE(r.checked_files.size(), size_t(1));
        QCOMPARE(d.files_label(), QStringLiteral("Files (1)"));
        // The small pair is listed again, but its tick was erased from checked_files and not
        // merely hidden, so the count stays at 1.
        d.set_size_index(0);
        QCOMPARE(r.checked_files.size(), size_t(1));
        d.clear_files();
        QVERIFY(r.checked_files.empty());

        // In chart leaves the results as they are.
        d.show_in_chart(first);
        QCOMPARE(view.mode(), Mode::Storage);
        QCOMPARE(d.state(), RESULTS);
    }

    // A repaint re-sends only the groups whose values changed.
    void groups_announce_only_their_changes() {
        AppView view(raw(small_));
        Ready* ready = scanned(view);
        QVERIFY(ready);
        DupesView& d = *view.mode_view<DupesView>();
        view.set_mode(Mode::Dupes);
        d.start();
        QTRY_COMPARE_WITH_TIMEOUT(d.state(), RESULTS, TIMEOUT_MS);
        const auto& r = std::get<DupeResults>(ready->modes.state<DupeState>());
        // The spies are made after the results have arrived, so the notices of the search itself
        // are not counted.
        QSignalSpy state(&d, &DupesView::state_changed), search(&d, &DupesView::search_changed),
            tabs(&d, &DupesView::tabs_changed), filters(&d, &DupesView::filters_changed),
            header(d.files(), &DupesFilesView::header_changed), more(d.files(), &DupesFilesView::more_changed),
            footer(d.files(), &DupesFilesView::footer_changed),
            folders_header(d.folders(), &DupesFoldersView::header_changed),
            folders_footer(d.folders(), &DupesFoldersView::footer_changed),
            compare(d.compare(), &DupesCompareView::open_changed);
        // The order here gives the positions in the expected lists below: index 3 is the filters,
        // index 6 the Files tab's footer.
        QSignalSpy* all[] = {&state, &search, &tabs, &filters, &header, &more, &footer, &folders_header, &folders_footer, &compare};
        // Reads and clears together, so each list covers only what happened since the previous
        // call.
        auto counts = [&] {
            QList<qsizetype> out;
            for (QSignalSpy* spy : all) {
                out << spy->size();
                spy->clear();
            }
            return out;
        };
        view.repaint();
        QCOMPARE(counts(), (QList<qsizetype>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        d.toggle_file(r.report.files[0].members[0].node);  // the Files tab's footer only
        QCOMPARE(counts(), (QList<qsizetype>{0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
        d.set_show_software(true);  // the filters; the summaries say nothing of software groups here
        QCOMPARE(counts(), (QList<qsizetype>{0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
        // The ticked copy is in the 3 MiB pair, which passes the 1 MiB minimum. The selection
        // therefore stays the same and the footer's count is 0.
        d.set_size_index(1);  // fewer groups: the tab label, the header, the list and the pruned tick
        QCOMPARE(counts(), (QList<qsizetype>{0, 0, 1, 0, 1, 0, 0, 0, 0, 0}));
    }

    void cancel_returns_to_idle_at_once() {
        AppView view(raw(large_));
        Ready* ready = scanned(view);
        QVERIFY(ready);
        DupesView& d = *view.mode_view<DupesView>();
        d.start();
        QCOMPARE(d.state(), SEARCHING);
        // The flag is copied out before cancel(), because the state no longer holds a DupeSearch
        // afterwards and std::get would throw.
        CancelFlag flag = std::get<DupeSearch>(ready->modes.state<DupeState>()).job->cancel;
        d.cancel();
        QCOMPARE(d.state(), IDLE);
        QVERIFY(flag->load());
        QVERIFY(!d.polling());
        // qWait keeps the event loop running, so a late delivery would have its chance to change
        // the state here.
        QTest::qWait(300);
        QCOMPARE(d.state(), IDLE);  // a report the detached worker still makes is never shown
    }

    void restart_cancels_the_running_search() {
        AppView view(raw(large_));
        Ready* ready = scanned(view);
        QVERIFY(ready);
        DupesView& d = *view.mode_view<DupesView>();
        d.start();
        CancelFlag old = std::get<DupeSearch>(ready->modes.state<DupeState>()).job->cancel;
        d.start();
        QVERIFY(old->load());
        CancelFlag current = std::get<DupeSearch>(ready->modes.state<DupeState>()).job->cancel;
        // The two searches need separate flags: with a shared one, stopping the old search would
        // stop the new one too.
        QVERIFY(current != old);
        QVERIFY(!current->load());
        QTRY_COMPARE_WITH_TIMEOUT(d.state(), RESULTS, TIMEOUT_MS);
        // The 200 files hold the same bytes, so they form a single group.
        QCOMPARE(std::get<DupeResults>(ready->modes.state<DupeState>()).report.files.size(), size_t(1));
    }

    void bad_ignore_pattern_fails_and_again_recovers() {
        AppView view(raw(small_));
        QVERIFY(scanned(view));
        DupesView& d = *view.mode_view<DupesView>();
        // Written after the scan and before start(): the search goes by the configuration as it is
        // when it starts.
        use_config("[duplicates]\nignore_names = [\"[\"]\n");
        d.start();
        // An unclosed bracket is refused within start() itself, so the state is compared without a
        // wait.
        QCOMPARE(d.state(), FAILED);
        QVERIFY(d.failed_text().startsWith(QStringLiteral("invalid ignore pattern \"[\": ")));
        // This also restores the shared configuration for the tests that follow.
        use_config("[duplicates]\nmin_file_size = 4096\n");
        d.start();
        QTRY_COMPARE_WITH_TIMEOUT(d.state(), RESULTS, TIMEOUT_MS);
    }

    void searching_texts() {
        AppView view(raw(large_));
        QVERIFY(scanned(view));
        DupesView& d = *view.mode_view<DupesView>();
        d.start();
        // How far the worker has come by now is not fixed, so either form of the text is accepted.
        QVERIFY(d.progress_text().endsWith(QStringLiteral("0:00")) || d.progress_text().contains(QStringLiteral(" of ")));
        QVERIFY(!d.phase_text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(d.state(), RESULTS, TIMEOUT_MS);
    }

    void similarity_slider_acts_only_on_duplicate_results() {
        AppView view(std::nullopt);
        DupesView& d = *view.mode_view<DupesView>();
        QCOMPARE(d.similarity(), 90.0);
        QSignalSpy repaints(&view, &AppView::changed);
        // Without a scan there are no results to filter: the value is stored, but no repaint is
        // asked for.
        d.set_similarity(75);
        QCOMPARE(repaints.count(), 0);
        view.start({raw(small_)});
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, TIMEOUT_MS);
        Ready* ready = ready_of(view.phase());
        // The results are put in by hand, which gives exact similarities without needing folders
        // that produce them.
        DupeResults results;
        results.report.similar = {SimilarPair{.similarity = 0.8, .a = 1, .b = 2},
                                  SimilarPair{.similarity = 0.6, .a = 1, .b = 3}};
        results.similarity = 0.9;
        ready->modes.state<DupeState>() = std::move(results);
        // Drops the notices that the scan caused, so the count below is that of the slider alone.
        repaints.clear();
        d.set_similarity(70);
        auto& shown = std::get<DupeResults>(ready->modes.state<DupeState>());
        // The slider counts in percent, the results in fractions: 70 becomes 0.7. The shown pairs
        // are indices into report.similar, so 0.8 stays as index 0 and 0.6 is left out.
        QCOMPARE(shown.similarity, 0.7);
        QCOMPARE(shown.view.pairs, std::vector<uint32_t>{0});
        QCOMPARE(repaints.count(), 1);
        // The slider keeps its value across scans.
        QCOMPARE(d.similarity(), 70.0);
    }

    // A value past either end of the slider reaches the shown pairs as the end it was kept to.
    void similarity_slider_keeps_to_its_range() {
        struct Case {
            double value, slider, threshold;
            std::vector<uint32_t> pairs;
        };
        // 130 is kept to 100, a threshold of 1.0, which the pair at exactly 1.0 still meets. 20 is
        // kept to 50, a threshold of 0.5, which lets 1.0 and 0.55 through but not 0.4.
        const Case cases[] = {{130, 100, 1.0, {0}}, {20, 50, 0.5, {0, 1}}};
        AppView view(std::nullopt);
        DupesView& d = *view.mode_view<DupesView>();
        view.start({raw(small_)});
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, TIMEOUT_MS);
        for (const Case& c : cases) {
            Ready* ready = ready_of(view.phase());
            DupeResults results;
            results.report.similar = {SimilarPair{.similarity = 1.0, .a = 1, .b = 2},
                                      SimilarPair{.similarity = 0.55, .a = 1, .b = 3},
                                      SimilarPair{.similarity = 0.4, .a = 2, .b = 3}};
            // Differs from both expected thresholds, so a match below shows that set_similarity()
            // wrote the value.
            results.similarity = 0.9;
            ready->modes.state<DupeState>() = std::move(results);
            d.set_similarity(c.value);
            QCOMPARE(d.similarity(), c.slider);
            const auto& shown = std::get<DupeResults>(ready->modes.state<DupeState>());
            QCOMPARE(shown.similarity, c.threshold);
            QCOMPARE(shown.view.pairs, c.pairs);
        }
    }
};

QTEST_MAIN(ShellDupesTest)
#include "test_shell_dupes.moc"
