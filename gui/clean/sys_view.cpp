#include "gui/clean/sys_view.h"

#include "core/paths.h"
#include "gui/app/i18n.h"
#include "gui/clean/clean_view.h"
#include "gui/shell/desktop.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"
#include "gui/shell/qtext.h"
#include "gui/shell/app_view_host.h"

namespace qorv {
namespace {

Notifications::Kind kind_of(SysNoteKind k) {
    switch (k) {
    case SysNoteKind::Success: return Notifications::Kind::Success;
    case SysNoteKind::Warning: return Notifications::Kind::Warning;
    case SysNoteKind::Error: return Notifications::Kind::Error;
    case SysNoteKind::Info: break;
    }
    return Notifications::Kind::Info;
}

QStringList qids(const std::vector<std::string>& ids) {
    QStringList out;
    out.reserve(qsizetype(ids.size()));
    for (const std::string& id : ids) out.push_back(qtext(id));
    return out;
}

QVariantMap check(bool checked, bool enabled) { return {{"checked", checked}, {"enabled", enabled}}; }

// The run waits behind every move to the trash queued before it: it moves installers there too.
Job<SysCleanResult> start_queued_clean(std::vector<SysItem> items, std::vector<SysTarget> targets) {
    return TrashQueue::instance().job<SysCleanResult>(
        std::string(SYS_CLEAN_THREAD),
        [items = std::move(items), targets = std::move(targets)](ProgressSender sender, CancelFlag cancel) {
            return clean_system(sender, cancel, items, targets);
        });
}

}  // namespace

SysView::SysView(AppView* app)
    : ModeView(app), options_source_([](const Config& c) { return c.system_options(); }) {}

void SysView::start() {
    std::optional<SysOptions> options = options_source_(reload_config());
    if (!options) return;
    Ready* ready = this->ready();
    if (!ready) return;
    sys_start_measure(ready->modes.sys, std::move(options));
    measure_task_ = PollTask::spawn<SysView>(this, [](SysView& v) { return v.poll_measure(); });
    host_->repaint();
}

void SysView::ensure_started() {
    Ready* ready = this->ready();
    if (ready && std::holds_alternative<SysIdle>(ready->modes.sys)) start();
}

bool SysView::poll_measure() {
    Ready* ready = this->ready();
    if (!ready) return true;
    SysPoll p = sys_poll_measure(ready->modes.sys);
    if (p.error) Notifications::instance().push(Notifications::Kind::Error, *p.error);
    // Redrawn on every tick while the worker runs, and once more at its end.
    host_->repaint();
    return p.done;
}

void SysView::toggle(const QStringList& ids, bool on) {
    SysResults* r = results<SysResults>();
    if (!r) return;
    std::vector<std::string> list;
    list.reserve(size_t(ids.size()));
    for (const QString& id : ids) list.push_back(id.toStdString());
    r->toggle(list, on);
    host_->repaint();
}

void SysView::clear_selection() {
    SysResults* r = results<SysResults>();
    if (!r) return;
    r->selected.clear();
    host_->repaint();
}

void SysView::confirm_clean() {
    const bool dev = developer_on();
    SysResults* r = results<SysResults>();
    if (!r) return;
    const std::vector<const SysItem*> chosen = r->chosen(dev);
    if (chosen.empty()) return;
    SysConfirm d = sys_confirm(chosen);
    confirm_.ask(d.title, d.text, d.ok, d.cancel, [this] { run_clean(); });
}

void SysView::run_clean() {
    const bool dev = developer_on();
    Ready* ready = this->ready();
    if (!ready) return;
    if (!sys_start_clean(ready->modes.sys, dev, ready->scan.roots, start_queued_clean)) return;
    clean_task_ = PollTask::spawn<SysView>(this, [](SysView& v) { return v.poll_clean(); });
    host_->repaint();
}

bool SysView::poll_clean() {
    Ready* ready = this->ready();
    if (!ready) return true;
    SysCleanPoll p = sys_poll_clean(ready->modes.sys);
    if (!p.done) {
        host_->repaint();
        return false;
    }
    if (p.measure_again) {
        for (const SysNote& n : p.notes) Notifications::instance().push(kind_of(n.kind), n.text);
        start();
        host_->repaint();
    }
    return true;
}

void SysView::reveal_item(const QString& id) {
    const SysResults* r = results<SysResults>();
    if (!r) return;
    const std::string key = id.toStdString();
    for (const SysItem& i : r->all_items)
        if (i.id == key && !i.path.empty()) return show_in_file_manager(i.path);
}

SysView::MeasureState SysView::state() const {
    const Ready* ready = this->ready();
    if (!ready) return MeasureState::Idle;
    return kind_of<As<SysIdle, MeasureState::Idle>, As<SysMeasure, MeasureState::Measuring>,
                   As<SysResults, MeasureState::Results>>(ready->modes.sys);
}

void SysView::refresh() {
    Shown s;
    QVariantList cards;
    Ready* ready = this->ready();
    if (ready) {
        if (auto* m = std::get_if<SysMeasure>(&ready->modes.sys)) s.bar = double(sys_bar_value(m->progress));
        if (auto* r = std::get_if<SysResults>(&ready->modes.sys); r && ready->modes.mode == Mode::Clean) {
            const Config& c = host_->config();
            SysScreen screen = sys_screen(*r, developer_on(), c.temp_days, c.installer_days, env_var("HOME"));
            s.summary = qtext(screen.summary);
            s.blocked = qtext(screen.blocked);
            s.footer = qtext(screen.footer);
            s.cleaning = screen.cleaning;
            s.can_clean = screen.can_clean;
            for (const SysCard& card : screen.cards) {
                const QString name = qtext(card.name);
                s.checks.insert("cat-" + name, check(card.checked, card.enabled));
                QVariantList rows;
                for (const SysRow& row : card.rows) {
                    s.checks.insert("item-" + qtext(row.id), check(row.checked, row.enabled));
                    rows.push_back(QVariantMap{{"id", qtext(row.id)},
                                               {"label", qtext(row.label)},
                                               {"pathLine", qtext(row.path_line)},
                                               {"badge", qtext(row.badge)},
                                               {"size", qtext(row.size)},
                                               {"reveal", row.reveal}});
                }
                QVariantMap small;
                if (card.small) {
                    s.checks.insert("small-" + name, check(card.small->checked, card.small->enabled));
                    small = {{"text", qtext(card.small->text)},
                             {"size", qtext(card.small->size)},
                             {"ids", qids(card.small->ids)}};
                }
                cards.push_back(QVariantMap{{"name", name},
                                            {"title", qtext(card.title)},
                                            {"hint", qtext(card.hint)},
                                            {"total", qtext(card.total)},
                                            {"ids", qids(card.ids)},
                                            {"rows", rows},
                                            {"small", small}});
            }
        }
    }
    shown_ = std::move(s);
    if (cards != cards_) {
        cards_ = std::move(cards);
        Q_EMIT cards_changed();
    }
    Q_EMIT changed();
}

}  // namespace qorv
