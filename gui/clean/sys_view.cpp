/*
 * Drives a measurement and a cleaning run, each started as a background job and followed by its
 * own PollTask. The SysState in the ready view's modes is the shared truth: the start and poll
 * functions change it, the handlers edit its results, and refresh rebuilds from it what the QML
 * properties show. A finished run that asks for it leads back into start, so the results are
 * measured anew. Handlers look the state up on each call instead of keeping pointers to it.
 */
#include "gui/clean/sys_view.h"

#include "core/paths.h"
#include "gui/app/i18n.h"
#include "gui/app/mode_state.h"
#include "gui/app/shutdown.h"
#include "gui/clean/clean_view.h"
#include "gui/shell/desktop.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"
#include "gui/shell/qtext.h"
#include "gui/shell/replace.h"
#include "gui/shell/app_view_host.h"

namespace qorv {
namespace {

// The run waits behind every move to the trash queued before it: it moves installers there too. Quitting
// cancels it, and it puts back at once what it had set aside and not yet looked at, within the quit's wait.
SysCleanStarter queued_clean(TrashQueue& queue) {
    // The starter holds the queue by reference and must not outlive it. Items and targets are
    // moved on into the job, so the worker reads its own lists and not the view's state.
    return [&queue](std::vector<SysItem> items, std::vector<SysTarget> targets) {
        auto job = queue.job<SysCleanResult>(
            std::string(SYS_CLEAN_THREAD),
            [items = std::move(items), targets = std::move(targets)](ProgressSender sender, CancelFlag cancel) {
                return clean_system(sender, cancel, items, targets);
            });
        shutdown::watch(job.cancel);
        return job;
    };
}

}  // namespace

// cards_ is both a member and a Qt child of this view. As a member it is destroyed before the
// QObject base, and takes itself off the child list, so it is not deleted twice.
SysView::SysView(AppViewHost* host, QObject* parent)
    : ModeView(host, parent), options_source_([](const Config& c) { return c.system_options(); }), cards_(this) {}

void SysView::start() {
    // The configuration is reloaded even when the view turns out not to be ready. Without options
    // nothing starts and the present state stays as it is.
    std::optional<SysOptions> options = options_source_(reload_config());
    if (!options) return;
    Ready* ready = this->ready();
    if (!ready) return;
    sys_start_measure(ready->modes.state<SysState>(), std::move(options));
    measure_task_ = PollTask::spawn<SysView>(this, [](SysView& v) { return v.poll_measure(); });
    // The state is looked at again after the start, because the job to wake on exists only while
    // it holds a SysMeasure. The task must be spawned first, as the wake is set on it.
    if (auto* m = std::get_if<SysMeasure>(&ready->modes.state<SysState>())) measure_task_.wake_on_end(m->job);
    repaint(Scope::Mode);
}

void SysView::ensure_started() {
    Ready* ready = this->ready();
    // Coming back to the tab during a measurement, or with results at hand, starts nothing.
    if (ready && std::holds_alternative<SysIdle>(ready->modes.state<SysState>())) start();
}

bool SysView::poll_measure() {
    Ready* ready = this->ready();
    // Returning true ends the polling: without a ready view there is no state left to follow.
    if (!ready) return true;
    SysPoll p = sys_poll_measure(ready->modes.state<SysState>());
    if (p.error) host_->notifications().push(Notifications::Kind::Error, *p.error);
    // Redrawn on every tick while the worker runs, and once more at its end.
    repaint(Scope::Mode);
    return p.done;
}

void SysView::toggle_card(const QString& name, bool on) { toggle(SysTick::Card, name, on); }
void SysView::toggle_small(const QString& name, bool on) { toggle(SysTick::Small, name, on); }
void SysView::toggle_item(const QString& id, bool on) { toggle(SysTick::Item, id, on); }

void SysView::toggle(SysTick tick, const QString& key, bool on) {
    edit_results<SysResults>(
        [&](SysResults& r) {
            // The cards as last shown, as the boxes were clicked on.
            r.toggle(sys_tick_ids(cards_.rows(), tick, key.toStdString()), on);
        },
        Scope::Mode, Marks::Keep);
}

void SysView::clear_selection() {
    edit_results<SysResults>([](SysResults& r) { r.selected.clear(); }, Scope::Mode, Marks::Keep);
}

void SysView::confirm_clean() {
    const bool dev = developer_on();
    SysResults* r = results<SysResults>();
    if (!r) return;
    // The pointers in chosen serve only to word the question. The callback captures nothing but
    // this, and run_clean looks up the state afresh, so results replaced while the question is
    // open leave no stale pointer behind.
    const std::vector<const SysItem*> chosen = r->chosen(dev);
    if (chosen.empty()) return;
    SysConfirm d = sys_confirm(chosen);
    confirm_.ask(d.title, d.text, d.ok, d.cancel, [this] { run_clean(); });
}

void SysView::run_clean() {
    const bool dev = developer_on();
    Ready* ready = this->ready();
    if (!ready) return;
    // When the start is refused no task is spawned, so an earlier clean_task_ is not replaced.
    if (!sys_start_clean(ready->modes.state<SysState>(), dev, ready->scan.roots, queued_clean(host_->trash_queue()))) return;
    clean_task_ = PollTask::spawn<SysView>(this, [](SysView& v) { return v.poll_clean(); });
    // The run lives inside the results, in cleaning, so the state stays SysResults while it works;
    // both are tested before its job is used.
    if (auto* r = std::get_if<SysResults>(&ready->modes.state<SysState>()); r && r->cleaning)
        clean_task_.wake_on_end(r->cleaning->job);
    repaint(Scope::Mode);
}

void SysView::cancel_clean() {
    // Only asks the run to stop. The polling goes on, and poll_clean handles the end as it does
    // for any other run.
    if (Ready* ready = this->ready()) sys_cancel_clean(ready->modes.state<SysState>());
}

bool SysView::poll_clean() {
    Ready* ready = this->ready();
    if (!ready) return true;
    SysCleanPoll p = sys_poll_clean(ready->modes.state<SysState>());
    if (!p.done) {
        repaint(Scope::Mode);
        return false;
    }
    // A poll that is done without measure_again ends the polling with no notes and no repaint.
    if (p.measure_again) {
        for (const MoveNote& n : p.notes) host_->notifications().push(n);
        // start() returns early when there are no options; the repaint after it then still shows
        // that the run is over.
        start();
        // The run leaves the tree as it was: only this tab shows what it changed.
        repaint(Scope::Mode);
    }
    return true;
}

void SysView::reveal_item(const QString& id) {
    const SysResults* r = results<SysResults>();
    if (!r) return;
    const std::string key = id.toStdString();
    // An item without a path is passed over, and an id that matches nothing opens nothing.
    for (const SysItem& i : r->all_items)
        if (i.id == key && !i.path.empty()) return show_in_file_manager(i.path);
}

SysView::MeasureState SysView::state() const {
    const Ready* ready = this->ready();
    if (!ready) return MeasureState::Idle;
    return kind_of<As<SysIdle, MeasureState::Idle>, As<SysMeasure, MeasureState::Measuring>,
                   As<SysResults, MeasureState::Results>>(ready->modes.state<SysState>());
}

// Begins with empty groups and fills in what the state offers, so whatever does not apply is
// cleared. In another mode than Clean, results still report the Results state, but header, footer
// and cards come out empty; the bar of a running measurement is kept up in every mode.
void SysView::refresh() {
    MeasureShown measure;
    HeaderShown header;
    FooterShown footer;
    std::vector<SysCard> cards;
    measure.state = state();
    Ready* ready = this->ready();
    if (ready) {
        if (auto* m = std::get_if<SysMeasure>(&ready->modes.state<SysState>())) measure.bar = double(sys_bar_value(m->progress));
        if (auto* r = std::get_if<SysResults>(&ready->modes.state<SysState>()); r && ready->modes.mode == Mode::Clean) {
            const Config& c = host_->config();
            SysScreen screen = sys_screen(*r, developer_on(), c.temp_days, c.installer_days, env_var("HOME"));
            header.summary = qtext(screen.summary);
            header.blocked = qtext(screen.blocked);
            footer.footer = qtext(screen.footer);
            footer.cleaning = screen.cleaning;
            footer.can_clean = screen.can_clean;
            cards = std::move(screen.cards);
        }
    }
    // The cards go in before the groups, so a handler of one of the groups' signals already finds
    // the new cards.
    cards_.set(std::move(cards));
    replace_all(*this, group(measure_, std::move(measure), &SysView::measure_changed),
                group(header_, std::move(header), &SysView::header_changed),
                group(footer_, std::move(footer), &SysView::footer_changed));
}

}  // namespace qorv
