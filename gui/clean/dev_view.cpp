/*
 * Searches for development data and moves the selected findings to the trash. Its state lives in
 * the ready state as one of idle, searching, results or failed: start launches the job, a polling
 * task replaces the search with results or a failure, and the setters edit the results in place. A
 * confirmed move runs on the trash queue, and its outcomes are applied to whatever ready state
 * exists by then. refresh turns all this into the property groups and the card model that QML
 * reads.
 */
#include "gui/clean/dev_view.h"

#include <chrono>
#include <memory>

#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/clean/dev_texts.h"
#include "gui/app/clean/dev_trash.h"
#include "gui/app/i18n.h"
#include "gui/app/mode_job.h"
#include "gui/clean/clean_view.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"
#include "gui/shell/qtext.h"
#include "gui/shell/replace.h"
#include "gui/shell/app_view_host.h"

namespace qorv {
namespace {

using SearchJob = ModeJob<DevState, DevSearch>;

uint64_t wall_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0; the plain cast would wrap to a huge number.
    return s > 0 ? uint64_t(s) : 0;
}

}  // namespace

DevView::DevView(AppViewHost* host, QObject* parent) : ModeView(host, parent), cards_(this) {}

void DevView::ensure_started() {
    Ready* ready = this->ready();
    if (!ready) return;
    // Only the idle state starts a search. Returning to the tab keeps a running search, its
    // results or a failure, so repeating one takes a direct call of start.
    if (std::holds_alternative<DevIdle>(ready->modes.state<DevState>()))
        start();
    else
        repaint(Scope::Mode);
}

void DevView::start() {
    CleanOptions options = reload_config().clean_options();
    Ready* ready = this->ready();
    if (!ready) return;
    DevSearch search;
    // Kept with the search, so the report is judged by the value in force at its start even if the
    // configuration is reloaded meanwhile.
    search.recent_days = host_->config().recent_days;
    // The old job is cancelled and its polling task dropped before the state is overwritten, so
    // that an earlier poll does not act on the new search.
    SearchJob::cancel(ready->modes.state<DevState>());
    task_ = PollTask();
    const bool started = SearchJob::start(ready->modes.state<DevState>(), start_clean_search(ready->scan.tree, std::move(options)),
                                          std::move(search), [](const SysError& e) { return DevFailed{e.text()}; });
    ready->refresh_marks();
    if (started) {
        task_ = PollTask::spawn<DevView>(this, [](DevView& v) { return v.poll(); });
        // Reached only when the job started: in any other state than DevSearch, std::get would
        // throw.
        task_.wake_on_end(std::get<DevSearch>(ready->modes.state<DevState>()).job);
    }
    // The findings went: the chart's marks with them.
    repaint(Scope::Window);
}

// Returns true when there is nothing left to poll for: no ready state, no search in it, or a
// search that has just ended and left its results or failure behind.
bool DevView::poll() {
    Ready* ready = this->ready();
    if (!ready) return true;
    const JobPoll p = SearchJob::poll<CleanProgress>(
        ready->modes.state<DevState>(),
        [](DevSearch& s, CleanProgress latest) {
            s.done = latest.done;
            s.total = latest.total;
        },
        [&](DevSearch& s, JobResult<CleanReport> result) {
            return dev_state_after(std::move(result), *ready->scan.tree, s.recent_days, wall_seconds());
        });
    if (p == JobPoll::Absent) return true;
    if (p == JobPoll::Running) {
        // Progress concerns this mode alone; the end of the search below also changes the chart's
        // marks and so repaints the window.
        repaint(Scope::Mode);
        return false;
    }
    // A crashed worker is told, not only drawn: the user may be in another mode.
    if (auto* failed = std::get_if<DevFailed>(&ready->modes.state<DevState>()))
        host_->notifications().push(Notifications::Kind::Error, failed->error);
    ready->refresh_marks();
    repaint(Scope::Window);
    return true;
}

void DevView::set_show_unsafe(bool on) { set_filter(&DevResults::show_unsafe, on); }
void DevView::set_show_global(bool on) { set_filter(&DevResults::show_global, on); }

void DevView::set_filter(bool DevResults::*filter, bool on) {
    edit_results<DevResults>([&](DevResults& r) {
        r.*filter = on;
        // Comes after the assignment, so the selection is pruned under the new filter.
        r.prune_selection();
    });
}

void DevView::set_min_age(int days) {
    edit_results<DevResults>([&](DevResults& r) {
        // Refused before the cast, where -1 would become 18446744073709551615 days. The limit and
        // the selection stay as they were.
        if (days < 0) return false;
        r.min_age_days = uint64_t(days);
        r.prune_selection();
        return true;
    });
}

void DevView::set_grouping(int grouping) {
    edit_results<DevResults>([&](DevResults& r) {
        // Any number other than ByKind's means ByProject, so QML cannot store a value outside the
        // enum.
        r.grouping = grouping == int(Grouping::ByKind) ? Grouping::ByKind : Grouping::ByProject;
    });
}

void DevView::select_safe() {
    edit_results<DevResults>([](DevResults& r) { r.select_safe(); });
}

void DevView::clear_selection() {
    edit_results<DevResults>([](DevResults& r) { r.selected.clear(); });
}

void DevView::toggle(quint32 node) {
    edit_results<DevResults>([&](DevResults& r) {
        // A row of an older list may still be clicked: only a visible finding of these results counts.
        for (const CleanFinding& f : r.report.findings) {
            if (f.node != node) continue;
            if (r.is_visible(f)) r.toggle(node);
            break;
        }
    });
}

void DevView::confirm_trash() {
    DevResults* r = results<DevResults>();
    if (!r) return;
    auto dialog = dev_trash_dialog(*r);
    if (!dialog) return;
    confirm_.ask(dialog->title, dialog->body, dialog->ok, dialog->cancel,
                 [this, id = dialog->results_id] { trash_confirmed(id); });
}

void DevView::trash_confirmed(uint64_t results_id) {
    Ready* ready = this->ready();
    if (!ready) return;
    auto run = start_dev_run(*ready, results_id);
    if (!run) return;
    repaint(Scope::Mode);
    // The queued work and the completion callback each hold a reference, so the run lives until
    // both are done with it. It is const because they share it.
    auto shared = std::make_shared<const DevRun>(std::move(*run));
    auto run_trash = [shared] { return run_dev_trash(*shared); };
    using Outcomes = std::vector<DevOutcome>;
    host_->trash_queue().run_then(this, std::move(run_trash), [this, shared](const Outcomes& outcomes) {
        // Looked up again, since the ready state may have gone or been replaced during the moves.
        // With none left there is nothing to update or announce, but trash_finished is still
        // emitted.
        if (Ready* r = this->ready()) {
            const DevApplied told = apply_dev_trash(*r, *shared, outcomes);
            if (!told.done.text.empty()) host_->notifications().push(told.done);
            if (!told.skipped.text.empty()) host_->notifications().push(told.skipped);
            // The moves took nodes out of the tree.
            repaint(Scope::Window);
        }
        Q_EMIT trash_finished();
    });
}

int DevView::trash_in_flight() const { return host_->trash_queue().in_flight(this); }

void DevView::refresh() {
    // These start at their defaults and are published even when nothing fills them, so losing the
    // ready state clears what QML showed.
    StateShown state;
    HeaderShown header;
    FooterShown footer;
    std::vector<DevCardView> cards;
    if (const Ready* ready = this->ready()) {
        state.state = kind_of<As<DevIdle, SearchState::Idle>, As<DevSearch, SearchState::Searching>,
                              As<DevResults, SearchState::Results>, As<DevFailed, SearchState::Failed>>(
            ready->modes.state<DevState>());
        if (auto* f = std::get_if<DevFailed>(&ready->modes.state<DevState>())) state.failed = qtext(f->error);
        if (auto* search = std::get_if<DevSearch>(&ready->modes.state<DevState>())) {
            state.progress = qtext(translate("clean.progress", {{"done", i18n::count(search->done)},
                                                                {"total", i18n::count(search->total)}}));
        }
        // Laid out only on screen: entering the mode or the tab repaints.
        const bool on_screen = ready->modes.mode == Mode::Clean && development_tab(*ready);
        if (const DevResults* r = std::get_if<DevResults>(&ready->modes.state<DevState>()); r && on_screen) {
            DevScreenView v = dev_screen(*r, *ready->scan.tree, ready->place.root);
            header.summary = qtext(v.summary);
            header.unsafe_label = qtext(v.unsafe_label);
            header.global_label = qtext(v.global_label);
            header.show_unsafe = r->show_unsafe;
            header.show_global = r->show_global;
            // QML gets plain ints here and in the age choices, so the two can be compared to find
            // the current choice.
            header.min_age = int(r->min_age_days);
            header.grouping = int(r->grouping);
            for (uint64_t d : CLEAN_AGE_CHOICES) header.ages.push_back({qtext(age_choice_label(d)), int(d)});
            footer.more = qtext(v.more);
            footer.footer = qtext(v.footer);
            footer.any_selected = v.any_selected;
            footer.trashing = r->trashing;
            cards = std::move(v.cards);
        }
    }
    cards_.set(std::move(cards));
    replace_all(*this, group(state_, std::move(state), &DevView::state_changed),
                group(header_, std::move(header), &DevView::header_changed),
                group(footer_, std::move(footer), &DevView::footer_changed));
}

}  // namespace qorv
