#include "gui/clean/clean_view.h"

#include <QFutureWatcher>
#include <QVariantMap>
#include <chrono>
#include <memory>

#include "gui/app/clean/texts.h"
#include "gui/app/clean/trash.h"
#include "gui/app/i18n.h"
#include "gui/app/state.h"
#include "gui/shell/app_view.h"
#include "gui/shell/settings.h"
#include "gui/shell/desktop.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"

namespace qorv {
namespace {

QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

uint64_t wall_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return s > 0 ? uint64_t(s) : 0;
}

}  // namespace

bool developer_on() { return SettingsHost::instance().developer(); }

CleanView::CleanView(AppView* app) : QObject(app), app_(app), cards_(this) {
    connect(app_, &AppView::changed, this, &CleanView::refresh);
}

void CleanView::set_tab(int tab) {
    if (Ready* ready = ready_of(app_->phase())) {
        ready->modes.clean_tab = tab == int(CleanTab::Development) ? CleanTab::Development : CleanTab::System;
        app_->repaint();
    }
    ensure_started();
}

void CleanView::ensure_started() {
    const bool developer = developer_on();
    Ready* ready = ready_of(app_->phase());
    if (!ready) return;
    if (developer && ready->modes.clean_tab == CleanTab::Development) {
        if (std::holds_alternative<CleanIdle>(ready->modes.clean)) start();
        return;
    }
    Q_EMIT system_shown();
}

void CleanView::start() {
    if (auto problem = app_->reload_config()) Notifications::instance().push(Notifications::Kind::Error, *problem);
    CleanOptions options = app_->config().clean_options();
    Ready* ready = ready_of(app_->phase());
    if (!ready) return;
    const uint64_t recent_days = app_->config().recent_days;
    if (auto* s = std::get_if<CleanSearch>(&ready->modes.clean); s && s->job) s->job->request_cancel();
    ready->modes.clean = CleanIdle{};
    task_ = PollTask();
    auto job = start_clean_search(ready->scan.tree, std::move(options));
    if (!job.ok()) {
        ready->modes.clean = CleanFailed{job.error()};
        ready->refresh_marks();
        app_->repaint();
        return;
    }
    CleanSearch search;
    search.job.emplace(std::move(job).value());
    search.recent_days = recent_days;
    ready->modes.clean = std::move(search);
    ready->refresh_marks();
    task_ = PollTask::spawn<CleanView>(this, [](CleanView& v) { return v.poll(); });
    app_->repaint();
}

bool CleanView::poll() {
    Ready* ready = ready_of(app_->phase());
    auto* search = ready ? std::get_if<CleanSearch>(&ready->modes.clean) : nullptr;
    if (!search || !search->job) return true;
    if (auto latest = search->job->progress->drain_latest<CleanProgress>()) {
        search->done = latest->done;
        search->total = latest->total;
    }
    if (!search->job->is_finished()) {
        app_->repaint();
        return false;
    }
    Job<CleanReport> job = std::move(*search->job);
    search->job.reset();
    const uint64_t recent_days = search->recent_days;
    ready->modes.clean = clean_state_after(std::move(job).wait(), *ready->scan.tree, recent_days, wall_seconds());
    // A crashed worker is told, not only drawn: the user may be in another mode.
    if (auto* failed = std::get_if<CleanFailed>(&ready->modes.clean))
        Notifications::instance().push(Notifications::Kind::Error, failed->error);
    ready->refresh_marks();
    app_->repaint();
    return true;
}

CleanResults* CleanView::results() {
    Ready* ready = ready_of(app_->phase());
    return ready ? std::get_if<CleanResults>(&ready->modes.clean) : nullptr;
}

void CleanView::changed_results() {
    ready_of(app_->phase())->refresh_marks();
    app_->repaint();
}

void CleanView::set_show_unsafe(bool on) {
    CleanResults* r = results();
    if (!r) return;
    r->show_unsafe = on;
    r->prune_selection();
    changed_results();
}

void CleanView::set_show_global(bool on) {
    CleanResults* r = results();
    if (!r) return;
    r->show_global = on;
    r->prune_selection();
    changed_results();
}

void CleanView::set_min_age(int days) {
    CleanResults* r = results();
    if (!r || days < 0) return;
    r->min_age_days = uint64_t(days);
    r->prune_selection();
    changed_results();
}

void CleanView::set_grouping(int grouping) {
    CleanResults* r = results();
    if (!r) return;
    r->grouping = grouping == int(Grouping::ByKind) ? Grouping::ByKind : Grouping::ByProject;
    changed_results();
}

void CleanView::select_safe() {
    CleanResults* r = results();
    if (!r) return;
    r->select_safe();
    changed_results();
}

void CleanView::clear_selection() {
    CleanResults* r = results();
    if (!r) return;
    r->selected.clear();
    changed_results();
}

void CleanView::toggle(quint32 node) {
    CleanResults* r = results();
    if (!r) return;
    // A row of an older list may still be clicked: only a visible finding of these results counts.
    for (const CleanFinding& f : r->report.findings) {
        if (f.node != node) continue;
        if (r->is_visible(f)) r->toggle(node);
        break;
    }
    changed_results();
}

void CleanView::show_in_chart(quint32 node) {
    Ready* ready = ready_of(app_->phase());
    if (!ready || node >= ready->scan.tree->size() || !ready->scan.tree->is_live(node)) return;
    ready->show_in_chart(node);
    app_->repaint();
}

void CleanView::reveal(const QByteArray& path) { show_in_file_manager(path.toStdString()); }

void CleanView::confirm_trash() {
    CleanResults* r = results();
    if (!r) return;
    auto dialog = clean_trash_dialog(*r);
    if (!dialog) return;
    Q_EMIT trash_confirm_requested(qtext(dialog->title), qtext(dialog->body), qtext(dialog->ok),
                                   qtext(dialog->cancel), double(dialog->results_id));
}

void CleanView::trash_confirmed(double results_id) {
    Ready* ready = ready_of(app_->phase());
    if (!ready || results_id < 0) return;
    auto run = start_clean_run(*ready, uint64_t(results_id));
    if (!run) return;
    app_->repaint();
    auto shared = std::make_shared<const CleanRun>(std::move(*run));
    using Outcomes = std::vector<CleanOutcome>;
    auto* watcher = new QFutureWatcher<Outcomes>(this);
    ++trash_in_flight_;
    connect(watcher, &QFutureWatcher<Outcomes>::finished, this, [this, watcher, shared] {
        watcher->deleteLater();
        --trash_in_flight_;
        const Outcomes outcomes = watcher->result();
        if (Ready* r = ready_of(app_->phase())) {
            const CleanApplied told = apply_clean_trash(*r, *shared, outcomes);
            if (!told.done.empty()) Notifications::instance().push(Notifications::Kind::Success, told.done);
            if (!told.skipped.empty()) Notifications::instance().push(Notifications::Kind::Error, told.skipped);
            app_->repaint();
        }
        Q_EMIT trash_finished();
    });
    watcher->setFuture(TrashQueue::instance().run([shared] { return run_clean_trash(*shared); }));
}

void CleanView::refresh() {
    Shown s;
    std::vector<CleanCardView> cards;
    s.tabs = developer_on();
    if (const Ready* ready = ready_of(app_->phase())) {
        s.tab = int(ready->modes.clean_tab);
        s.state = int(ready->modes.clean.index());
        if (auto* f = std::get_if<CleanFailed>(&ready->modes.clean)) s.failed = qtext(f->error);
        if (auto* search = std::get_if<CleanSearch>(&ready->modes.clean)) {
            s.progress = qtext(translate("clean.progress", {{"done", i18n::count(search->done)},
                                                            {"total", i18n::count(search->total)}}));
        }
        const bool on_screen = ready->modes.mode == Mode::Clean && s.tabs && ready->modes.clean_tab == CleanTab::Development;
        if (const CleanResults* r = std::get_if<CleanResults>(&ready->modes.clean); r && on_screen) {
            CleanScreenView v = clean_screen(*r, *ready->scan.tree, ready->chart.root);
            s.summary = qtext(v.summary);
            s.unsafe_label = qtext(v.unsafe_label);
            s.global_label = qtext(v.global_label);
            s.more = qtext(v.more);
            s.footer = qtext(v.footer);
            s.any_selected = v.any_selected;
            s.show_unsafe = r->show_unsafe;
            s.show_global = r->show_global;
            s.min_age = int(r->min_age_days);
            s.grouping = int(r->grouping);
            s.trashing = r->trashing;
            for (uint64_t d : CLEAN_AGE_CHOICES)
                s.ages.push_back(QVariantMap{{"label", qtext(age_choice_label(d))}, {"value", int(d)}});
            cards = std::move(v.cards);
        }
    }
    shown_ = std::move(s);
    cards_.set(std::move(cards));
    Q_EMIT changed();
}

}  // namespace qorv
