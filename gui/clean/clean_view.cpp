#include "gui/clean/clean_view.h"

#include <chrono>

#include "gui/app/i18n.h"
#include "gui/app/state.h"
#include "gui/shell/app_view.h"
#include "gui/shell/settings.h"
#include "gui/storage/notifications.h"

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

CleanView::CleanView(AppView* app) : QObject(app), app_(app) {
    connect(app_, &AppView::changed, this, &CleanView::refresh);
}

void CleanView::set_tab(int tab) {
    if (Ready* ready = ready_of(app_->phase())) {
        ready->clean_tab = tab == int(CleanTab::Development) ? CleanTab::Development : CleanTab::System;
        app_->repaint();
    }
    ensure_started();
}

void CleanView::ensure_started() {
    const bool developer = developer_on();
    Ready* ready = ready_of(app_->phase());
    if (!ready) return;
    if (developer && ready->clean_tab == CleanTab::Development) {
        if (std::holds_alternative<CleanIdle>(ready->clean)) start();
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
    if (auto* s = std::get_if<CleanSearch>(&ready->clean); s && s->job) s->job->request_cancel();
    ready->clean = CleanIdle{};
    task_ = PollTask();
    auto job = start_clean_search(ready->tree, std::move(options));
    if (!job.ok()) {
        ready->clean = CleanFailed{job.error()};
        ready->refresh_marks();
        app_->repaint();
        return;
    }
    CleanSearch search;
    search.job.emplace(std::move(job).value());
    search.recent_days = recent_days;
    ready->clean = std::move(search);
    ready->refresh_marks();
    task_ = PollTask::spawn<CleanView>(this, [](CleanView& v) { return v.poll(); });
    app_->repaint();
}

bool CleanView::poll() {
    Ready* ready = ready_of(app_->phase());
    auto* search = ready ? std::get_if<CleanSearch>(&ready->clean) : nullptr;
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
    ready->clean = clean_state_after(std::move(job).wait(), *ready->tree, recent_days, wall_seconds());
    // A crashed worker is told, not only drawn: the user may be in another mode.
    if (auto* failed = std::get_if<CleanFailed>(&ready->clean))
        Notifications::instance().push(Notifications::Kind::Error, failed->error);
    ready->refresh_marks();
    app_->repaint();
    return true;
}

void CleanView::refresh() {
    Shown s;
    s.tabs = developer_on();
    if (const Ready* ready = ready_of(app_->phase())) {
        s.tab = int(ready->clean_tab);
        s.state = int(ready->clean.index());
        if (auto* f = std::get_if<CleanFailed>(&ready->clean)) s.failed = qtext(f->error);
        if (auto* search = std::get_if<CleanSearch>(&ready->clean)) {
            s.progress = qtext(translate("clean.progress", {{"done", i18n::count(search->done)},
                                                            {"total", i18n::count(search->total)}}));
        }
    }
    shown_ = std::move(s);
    Q_EMIT changed();
}

}  // namespace qorv
