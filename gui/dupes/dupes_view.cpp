#include "gui/dupes/dupes_view.h"

#include <QVariantMap>
#include <algorithm>

#include "core/dupes/search.h"
#include "gui/app/i18n.h"
#include "gui/app/state.h"
#include "gui/shell/app_view.h"
#include "gui/storage/desktop.h"
#include "gui/storage/notifications.h"

namespace qorv {
namespace {

QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

DupesView::DupesView(AppView* app) : QObject(app), app_(app), cards_(this) {
    connect(app_, &AppView::changed, this, &DupesView::refresh);
}

DupeResults* DupesView::results() {
    Ready* ready = ready_of(app_->phase());
    return ready ? std::get_if<DupeResults>(&ready->dupes) : nullptr;
}

void DupesView::changed_results() {
    ready_of(app_->phase())->refresh_marks();
    app_->repaint();
}

void DupesView::start() {
    if (auto problem = app_->reload_config()) Notifications::instance().push(Notifications::Kind::Error, *problem);
    DupeOptions options = app_->config().dupe_options();
    Ready* ready = ready_of(app_->phase());
    if (!ready) return;
    if (auto* s = std::get_if<DupeSearch>(&ready->dupes); s && s->job) s->job->request_cancel();
    ready->dupes = DupeIdle{};
    task_ = PollTask();
    ready->refresh_marks();
    auto job = start_dupe_search(ready->tree, options);
    if (!job.ok()) {
        ready->dupes = DupeFailed{job.error()};
        app_->repaint();
        return;
    }
    DupeSearch search;
    search.job.emplace(std::move(job).value());
    search.options = std::move(options);
    search.started = std::chrono::steady_clock::now();
    ready->dupes = std::move(search);
    task_ = PollTask::spawn<DupesView>(this, [](DupesView& v) { return v.poll(); });
    app_->repaint();
}

bool DupesView::poll() {
    Ready* ready = ready_of(app_->phase());
    auto* search = ready ? std::get_if<DupeSearch>(&ready->dupes) : nullptr;
    if (!search || !search->job) return true;
    const double similarity = double(float(app_->similarity())) / 100.0;
    const uint64_t min_size = app_->config().min_file_size;
    if (auto latest = search->job->progress->drain_latest<DupesProgress>()) search->progress = *latest;
    if (!search->job->is_finished()) {
        app_->repaint();
        return false;
    }
    Job<DupeReport> job = std::move(*search->job);
    search->job.reset();
    DupeOptions options = search->options;
    ready->dupes = state_after_search(std::move(job).wait(), std::move(options), *ready->tree, similarity, min_size);
    ready->refresh_marks();
    app_->repaint();
    return true;
}

void DupesView::cancel() {
    Ready* ready = ready_of(app_->phase());
    if (!ready) return;
    if (auto* s = std::get_if<DupeSearch>(&ready->dupes); s && s->job) s->job->request_cancel();
    ready->dupes = DupeIdle{};
    task_ = PollTask();
    app_->repaint();
}

void DupesView::set_tab(int tab) {
    DupeResults* r = results();
    if (!r) return;
    r->tab = tab == 0 ? Tab::Folders : Tab::Files;
    changed_results();
}

void DupesView::set_size_index(int index) {
    DupeResults* r = results();
    if (!r || index < 0 || size_t(index) >= r->size_choices.size()) return;
    r->min_size = r->size_choices[size_t(index)];
    DupeResults::prune_selection(*r);
    changed_results();
}

void DupesView::set_hide_nested(bool on) {
    DupeResults* r = results();
    if (!r) return;
    r->hide_nested = on;
    DupeResults::prune_selection(*r);
    changed_results();
}

void DupesView::set_show_software(bool on) {
    DupeResults* r = results();
    if (!r) return;
    r->show_software = on;
    DupeResults::prune_selection(*r);
    changed_results();
}

void DupesView::set_unlock_embedded(bool on) {
    DupeResults* r = results();
    if (!r) return;
    r->unlock_embedded = on;
    DupeResults::prune_selection(*r);
    changed_results();
}

void DupesView::toggle_file(quint32 node) {
    DupeResults* r = results();
    if (!r) return;
    if (r->checked_files.erase(node) == 0) {
        for (const FileGroup& g : r->report.files) {
            auto m = std::find_if(g.members.begin(), g.members.end(), [&](const Member& x) { return x.node == node; });
            if (m == g.members.end()) continue;
            if (r->can_toggle(g.members, node, m->cls)) r->checked_files.insert(node);
            break;
        }
    }
    changed_results();
}

void DupesView::keep_one(quint32 group) {
    DupeResults* r = results();
    if (!r || group >= r->report.files.size()) return;
    const FileGroup& g = r->report.files[group];
    std::vector<NodeId> picks = keep_one_pick(g.members, r->unlock_embedded);
    for (const Member& m : g.members) r->checked_files.erase(m.node);
    r->checked_files.insert(picks.begin(), picks.end());
    changed_results();
}

void DupesView::clear_files() {
    DupeResults* r = results();
    if (!r) return;
    r->checked_files.clear();
    changed_results();
}

void DupesView::show_in_chart(quint32 node) {
    Ready* ready = ready_of(app_->phase());
    if (!ready || node >= ready->tree->size()) return;
    ready->show_in_chart(node);
    app_->repaint();
}

void DupesView::reveal(const QByteArray& path) { show_in_file_manager(path.toStdString()); }

int DupesView::state() const {
    const Ready* ready = ready_of(app_->phase());
    return ready ? int(ready->dupes.index()) : 0;
}

void DupesView::refresh() {
    Shown s;
    std::vector<GroupCard> cards;
    Ready* ready = ready_of(app_->phase());
    if (ready) {
        if (auto* f = std::get_if<DupeFailed>(&ready->dupes)) s.failed = qtext(f->error);
        if (auto* search = std::get_if<DupeSearch>(&ready->dupes)) {
            s.phase = qtext(translate(phase_key(search->progress.phase)));
            uint64_t t = elapsed_seconds(search->started, std::chrono::steady_clock::now());
            s.progress = qtext(qorv::progress_text(search->progress, t));
            s.bar = search_bar(search->progress);
        }
        if (const DupeResults* r = std::get_if<DupeResults>(&ready->dupes); r && ready->mode == Mode::Dupes) {
            // Computed once per change and shared by the labels, the summary and the cards.
            std::vector<uint32_t> visible = DupeResults::visible_files(*r);
            std::string nf = i18n::count(DupeResults::visible_findings(*r).size());
            std::string nv = i18n::count(visible.size());
            s.folders_label = qtext(translate("dupes.tab_folders", {{"count", nf}}));
            s.files_label = qtext(translate("dupes.tab_files", {{"count", nv}}));
            s.tab = int(r->tab);
            s.summary = qtext(files_summary(*r, visible));
            for (size_t i = 0; i < r->size_choices.size(); ++i) {
                s.sizes.push_back(QVariantMap{{"text", qtext(i18n::bytes(r->size_choices[i]))}, {"value", int(i)}});
                if (r->size_choices[i] == r->min_size) s.size_index = int(i);
            }
            s.hide_nested = r->hide_nested;
            s.show_software = r->show_software;
            s.unlock = r->unlock_embedded;
            s.trashing = r->trashing;
            s.more = qtext(qorv::more_text(visible.size()));
            s.selection = r->trashing ? qtext(translate("dupes.checking")) : qtext(files_selection_text(*r));
            s.footer_disabled = r->trashing || r->checked_files.empty();
            const size_t n = std::min(visible.size(), CARD_LIMIT);
            cards.reserve(n);
            for (size_t i = 0; i < n; ++i) cards.push_back(card(*r, *ready->tree, ready->root, visible[i]));
        }
    }
    shown_ = std::move(s);
    cards_.set(std::move(cards));
    Q_EMIT changed();
}

}  // namespace qorv
