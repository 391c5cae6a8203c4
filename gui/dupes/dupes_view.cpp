/*
 * Runs the Duplicates mode: it starts and polls the search, applies the user's edits to the
 * results, compares folders and moves ticked copies to the trash. The state lives in the Ready's
 * modes, not here, so each method fetches it anew and returns quietly when it is gone. Edits go
 * through edit_results, and refresh() turns the state into the values QML shows. A trash run goes
 * from trash() through a question to a confirmed step, which checks that the plan still fits
 * before queueing the moves.
 */
#include "gui/dupes/dupes_view.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "core/dupes/search.h"
#include "gui/app/dupes/compare.h"
#include "gui/app/dupes/folders.h"
#include "gui/app/dupes/mode_state.h"
#include "gui/app/i18n.h"
#include "gui/app/mode_job.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"
#include "gui/shell/qtext.h"
#include "gui/shell/replace.h"
#include "gui/shell/app_view_host.h"

namespace qorv {
namespace {

using SearchJob = ModeJob<DupeState, DupeSearch>;

}  // namespace

DupesView::DupesView(AppViewHost* host, QObject* parent)
    : ModeView(host, parent), files_(this), folders_(this), compare_(this) {
    // The config holds a fraction and the slider a percentage: 0.85 becomes 85.
    slider_.value = static_cast<float>(host_->config().similarity * 100.0);
}

// Replaces any earlier search: its job is cancelled and its poll dropped before the new one takes
// over the state.
void DupesView::start() {
    DupeOptions options = reload_config().dupe_options();
    Ready* ready = this->ready();
    if (!ready) return;
    SearchJob::cancel(ready->modes.state<DupeState>());
    task_ = PollTask();
    ready->refresh_marks();
    auto job = start_dupe_search(ready->scan.tree, options);
    DupeSearch search;
    // The options move only now because start_dupe_search above still needed them; the search
    // keeps them for building the results at its end.
    search.options = std::move(options);
    search.started = std::chrono::steady_clock::now();
    if (SearchJob::start(ready->modes.state<DupeState>(), std::move(job), std::move(search),
                         [](const SysError& e) { return DupeFailed{e.text()}; })) {
        // The job was moved into the state, so its end is watched through the DupeSearch found
        // there. A search that failed to start has no job and gets no poll.
        task_ = PollTask::spawn<DupesView>(this, [](DupesView& v) { return v.poll(); });
        task_.wake_on_end(std::get<DupeSearch>(ready->modes.state<DupeState>()).job);
    }
    // The findings went: the chart's marks with them.
    repaint(Scope::Window);
}

// Returns true when polling is over and false to be called again.
bool DupesView::poll() {
    Ready* ready = this->ready();
    if (!ready) return true;
    // Both are read at each poll, so the results are filtered by the slider and the smallest size
    // as they stand when the search ends, not as they stood at its start.
    const double similarity = double(slider_.value) / 100.0;
    const uint64_t min_size = host_->config().min_file_size;
    const JobPoll p = SearchJob::poll<DupesProgress>(
        ready->modes.state<DupeState>(), [](DupeSearch& s, DupesProgress latest) { s.progress = latest; },
        [&](DupeSearch& s, JobResult<DupeReport> result) {
            return state_after_search(std::move(result), s.options, *ready->scan.tree, similarity, min_size,
                                      DisposablePlaces::detect());
        });
    // No search is in the state any more, so there is nothing to take over or repaint.
    if (p == JobPoll::Absent) return true;
    if (p == JobPoll::Running) {
        repaint(Scope::Mode);
        return false;
    }
    // The findings arrived, and the chart marks them.
    ready->refresh_marks();
    repaint(Scope::Window);
    return true;
}

void DupesView::cancel() {
    Ready* ready = this->ready();
    if (!ready) return;
    SearchJob::cancel(ready->modes.state<DupeState>());
    task_ = PollTask();
    repaint(Scope::Mode);
}

void DupesView::set_tab(TabValue tab) {
    edit_results<DupeResults>([&](DupeResults& r) { r.tab = tab == TabValue::Folders ? Tab::Folders : Tab::Files; });
}

void DupesView::set_size_index(int index) {
    edit_results<DupeResults>([&](DupeResults& r) {
        // The sign is tested before the cast, since a negative index would turn into a huge
        // size_t. Returning false tells edit_results that nothing was edited.
        if (index < 0 || size_t(index) >= r.size_choices.size()) return false;
        r.min_size = r.size_choices[size_t(index)];
        DupeResults::prune_selection(r);
        return true;
    });
}

void DupesView::set_hide_nested(bool on) { set_filter(&DupeResults::hide_nested, on); }
void DupesView::set_show_software(bool on) { set_filter(&DupeResults::show_software, on); }
void DupesView::set_unlock_embedded(bool on) { set_filter(&DupeResults::unlock_embedded, on); }

// The member pointer picks which flag to set, so the three filters share one path. Pruning comes
// after the flag is set because it has to work from the new filter.
void DupesView::set_filter(bool DupeResults::*filter, bool on) {
    edit_results<DupeResults>([&](DupeResults& r) {
        r.*filter = on;
        DupeResults::prune_selection(r);
    });
}

void DupesView::toggle_file(quint32 node) {
    edit_results<DupeResults>([&](DupeResults& r) { qorv::toggle_file(r, node); });
}

void DupesView::keep_one(quint32 group) {
    edit_results<DupeResults>([&](DupeResults& r) {
        // The group is an index into the report's files, so one beyond the end is refused before
        // keep_one_files uses it.
        if (group >= r.report.files.size()) return false;
        keep_one_files(r, group);
        return true;
    });
}

void DupesView::clear_files() {
    edit_results<DupeResults>([](DupeResults& r) { r.checked_files.clear(); });
}

void DupesView::toggle_folder(quint32 node) {
    edit_results<DupeResults>([&](DupeResults& r) { qorv::toggle_folder(r, node); });
}

void DupesView::keep_one_folders(quint32 group) {
    edit_results<DupeResults>([&](DupeResults& r) {
        if (group >= r.report.folders.size()) return false;
        qorv::keep_one_folders(r, group);
        return true;
    });
}

void DupesView::clear_folders() {
    edit_results<DupeResults>([](DupeResults& r) { r.checked_folders.clear(); });
}

// The slider takes the value even when nothing is loaded. With results, a repaint is skipped only
// if neither the slider moved nor the filtering changed: a move from 85 to 86 that leaves the same
// pairs still repaints, so that the shown value follows.
void DupesView::set_similarity(double value) {
    const bool moved = slider_.set(value);
    Ready* ready = this->ready();
    if (!ready) return;
    const std::optional<bool> refiltered = slider_.apply(ready->modes.state<DupeState>(), *ready->scan.tree);
    // Without results the value is only kept; the next search starts from it.
    if (!refiltered || (!moved && !*refiltered)) return;
    // The marks on the chart follow the pairs shown.
    changed_results(Scope::Window);
}

void DupesView::open_compare(quint32 a, quint32 b, double similarity) {
    edit_results<DupeResults>(
        [&](DupeResults& r) {
            const auto& tree = ready()->scan.tree;
            if (a >= tree->size() || b >= tree->size()) return false;
            // The poll of an earlier comparison goes before its state is overwritten.
            compare_task_ = PollTask();
            r.compare = start_comparison(tree, r.report, r.options, a, b, similarity);
            // A comparison may come back already settled, and then no poll is needed. The pointer
            // is taken from r.compare after the assignment, so it refers to the stored job.
            if (auto* running = std::get_if<CompareRunning>(&r.compare->state)) {
                compare_task_ = PollTask::spawn<DupesView>(this, [](DupesView& v) { return v.poll_compare(); });
                compare_task_.wake_on_end(running->job);
            }
            return true;
        },
        Scope::Mode, Marks::Keep);
}

// Ends at once when the results are gone; otherwise it goes on until poll_comparison reports the
// end, and only then repaints.
bool DupesView::poll_compare() {
    DupeResults* r = results<DupeResults>();
    if (!r) return true;
    if (!poll_comparison(r->compare)) return false;
    repaint(Scope::Mode);
    return true;
}

void DupesView::close_compare() {
    edit_results<DupeResults>([&](DupeResults& r) {
        close_comparison(r.compare);
        compare_task_ = PollTask();
    });
}

void DupesView::toggle_section(int section) {
    edit_results<DupeResults>([&](DupeResults& r) {
        // The number is checked before it becomes a Section; Section::Moved is the highest one
        // accepted.
        if (section < 0 || section > int(Section::Moved)) return false;
        if (r.compare) qorv::toggle_section(*r.compare, Section(section));
        return true;
    });
}

void DupesView::show_notes(const std::vector<MoveNote>& notes) {
    for (const MoveNote& n : notes) host_->notifications().push(n);
}

// First step of a trash run, refused while another is under way. Files are put to the user
// straight away, whereas folders first need an estimate of what would be lost.
void DupesView::trash(bool folders) {
    DupeResults* r = results<DupeResults>();
    if (!r || r->trashing) return;
    if (folders) {
        prepare_folder_trash();
        return;
    }
    if (r->checked_files.empty()) return;
    const TrashDialog d = file_trash_dialog(*r);
    // The stamp is taken when the question is asked and compared on confirmation, as the tree can
    // change while the dialog is open. Only the stamp is kept: the file plans are made after the
    // answer.
    confirm_.ask(d.title, d.body, d.ok, d.cancel,
                 [this, stamp = stamp_of(*ready())] { trash_files_confirmed(stamp); });
}

// Plans the move of the ticked folders, estimates the loss on a pool thread and then asks. Folders
// that could not be planned are reported first, even if none remain.
void DupesView::prepare_folder_trash() {
    Ready* ready = this->ready();
    DupeResults* r = results<DupeResults>();
    if (!r) return;
    FolderTrashPlans plans = plan_folder_trash(*ready, *r);
    show_notes(unplanned_notes(*ready->scan.tree, plans.unplanned));
    if (plans.plans.empty()) return;
    // Set before the estimate starts, so trash() refuses a second run meanwhile and the footer
    // shows that it is checking.
    r->trashing = true;
    changed_results();
    // The worker gets its own copy of the report, because the results can be edited or replaced
    // while it runs.
    auto report = std::make_shared<const DupeReport>(r->report);
    auto estimate = QtConcurrent::run(QThreadPool::globalInstance(), [tree = plans.tree, report, options = r->options,
                                                                      jobs = plans.comparisons, planned = plans.plans] {
        Loss loss = estimate_loss(tree, report, options, jobs);
        add_ignored_loss(loss, *tree, options, planned);
        return loss;
    });
    // The state may have changed during the estimate, so it is fetched again. The flag is cleared
    // before the plans are checked, which frees the footer on the stale path too; a confirmed run
    // sets it again.
    when_finished(this, std::move(estimate), [this, plans = std::move(plans)](const Loss& loss) mutable {
        Ready* now = this->ready();
        if (DupeResults* res = results<DupeResults>()) {
            res->trashing = false;
            now->refresh_marks();
        }
        repaint(Scope::Mode);
        if (!now || !plans_current(*now, plans)) {
            show_notes({stale_plan_note()});
            return;
        }
        // The dialog's texts are made before the plans move into the confirmation, which then runs
        // exactly what was asked about.
        const TrashDialog d = folder_trash_dialog(plans, loss);
        confirm_.ask(d.title, d.body, d.ok, d.cancel,
                     [this, plans = std::move(plans)] { trash_folders_confirmed(plans); });
    });
}

// Hands the plans to the trash queue, which owns them for the run. The outcomes are applied to the
// Ready found at the end, not to the one from which the run was queued.
template <class Plans, class Run>
void DupesView::queue_run(Plans plans, Run run) {
    host_->trash_queue().run_then(this, [plans = std::move(plans), run] { return run(plans); },
                                  [this](const TrashOutcomes& outcomes) {
                                      show_notes(finish_dupe_trash(ready(), outcomes));
                                      // The moves took nodes out of the tree.
                                      repaint(Scope::Window);
                                  });
}

int DupesView::trash_in_flight() const { return host_->trash_queue().in_flight(this); }

void DupesView::trash_files_confirmed(PlanStamp stamp) {
    Ready* ready = this->ready();
    if (!ready) return;
    if (stamp != stamp_of(*ready)) {
        show_notes({stale_plan_note()});
        return;
    }
    DupeResults* r = results<DupeResults>();
    if (!r) return;
    FileTrashPlans plans = plan_file_trash(*ready, *r);
    // With nothing to move it returns before the flag is set, since no run would follow to end it.
    if (plans.plans.empty()) return;
    r->trashing = true;
    changed_results();
    queue_run(std::move(plans), [](const FileTrashPlans& p) { return run_file_plans(p); });
}

void DupesView::trash_folders_confirmed(FolderTrashPlans plans) {
    Ready* ready = this->ready();
    if (!ready) return;
    if (!plans_current(*ready, plans)) {
        show_notes({stale_plan_note()});
        return;
    }
    // The plans carry what the run needs, so missing results do not stop it; they only have no
    // flag to set.
    if (DupeResults* r = results<DupeResults>()) r->trashing = true;
    changed_results();
    queue_run(std::move(plans), [](const FolderTrashPlans& p) { return run_folder_plans(p); });
}

DupesView::StateKind DupesView::state() const {
    const Ready* ready = this->ready();
    if (!ready) return StateKind::Idle;
    return kind_of<As<DupeIdle, StateKind::Idle>, As<DupeSearch, StateKind::Searching>,
                   As<DupeResults, StateKind::Results>, As<DupeFailed, StateKind::Failed>>(ready->modes.state<DupeState>());
}

// Builds each group from defaults, so whatever the current state does not fill is cleared. State
// and search values are filled in any mode, but the tabs, cards and comparison need results and
// the Duplicates mode.
void DupesView::refresh() {
    StateShown state_now{state(), {}};
    SearchShown search_now;
    TabsShown tabs_now;
    FiltersShown filters_now;
    const Ready* ready = this->ready();
    const DupeResults* r = nullptr;
    if (ready) {
        if (auto* f = std::get_if<DupeFailed>(&ready->modes.state<DupeState>())) state_now.failed = qtext(f->error);
        if (auto* search = std::get_if<DupeSearch>(&ready->modes.state<DupeState>())) {
            search_now.phase = qtext(translate(phase_key(search->progress.phase)));
            uint64_t t = elapsed_seconds(search->started, std::chrono::steady_clock::now());
            search_now.progress = qtext(qorv::progress_text(search->progress, t));
            search_now.bar = search_bar(search->progress);
        }
        r = std::get_if<DupeResults>(&ready->modes.state<DupeState>());
        // Laid out only on screen: entering the mode repaints the window.
        if (ready->modes.mode != Mode::Dupes) r = nullptr;
    }
    // Computed once per repaint and shared by the tab labels, the summaries and the cards.
    std::vector<uint32_t> visible;
    std::vector<Finding> findings;
    if (r) {
        visible = DupeResults::visible_files(*r);
        findings = DupeResults::visible_findings(*r);
        std::string nf = i18n::count(findings.size());
        std::string nv = i18n::count(visible.size());
        tabs_now.folders_label = qtext(translate("dupes.tab_folders", {{"count", nf}}));
        tabs_now.files_label = qtext(translate("dupes.tab_files", {{"count", nv}}));
        tabs_now.tab = TabValue(r->tab);
        filters_now.show_software = r->show_software;
        filters_now.unlock = r->unlock_embedded;
    }
    // The tabs first: a screen that the groups below load finds their values in place. The comparison
    // takes the cards' place: it opens before they go, so the focus goes from the Compare button
    // straight to it and never to the emptied list.
    const bool opening = r && r->compare && !compare_.open();
    if (opening) compare_.refresh(ready, r);
    files_.refresh(ready, r, visible);
    folders_.refresh(ready, r, findings);
    if (!opening) compare_.refresh(ready, r);
    replace_all(*this, group(state_, std::move(state_now), &DupesView::state_changed),
                group(search_, std::move(search_now), &DupesView::search_changed),
                group(tabs_, std::move(tabs_now), &DupesView::tabs_changed),
                group(filters_, std::move(filters_now), &DupesView::filters_changed),
                group(shown_similarity_, similarity(), &DupesView::slider_changed));
}

}  // namespace qorv
