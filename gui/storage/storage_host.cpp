#include "gui/storage/storage_host.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>

#include "core/actions.h"
#include "core/scan.h"
#include "gui/texts.h"
#include "gui/app/rescan.h"
#include "gui/app/shutdown.h"
#include "gui/i18n.h"
#include "gui/storage/notifications.h"

namespace qorv {
namespace {

constexpr std::chrono::milliseconds POLL_TICK{100};

void notify(Notifications::Kind kind, const std::string& text) { Notifications::instance().push(kind, text); }

}  // namespace

void StorageHost::rescan_folder(NodeId node) {
    Ready* r = ready();
    if (!r || node == 0 || r->subscan) return;
    ScanOptions options;
    options.roots = {r->tree->path(node)};
    options.excludes = excludes();
    auto job = start_scan(options);
    if (!job.ok()) {
        notify(Notifications::Kind::Error, translate("rescan.failed", {{"error", job.error().to_string()}}));
        return;
    }
    shutdown::watch(job->cancel);
    begin_rescan(*r, node, std::move(job).value());
    if (!rescan_timer_) {
        rescan_timer_ = new QTimer(this);
        rescan_timer_->setInterval(POLL_TICK);
        connect(rescan_timer_, &QTimer::timeout, this, &StorageHost::poll_rescan_step);
    }
    rescan_timer_->start();
    repaint();
}

void StorageHost::poll_rescan_step() {
    Ready* r = ready();
    const RescanStep step = r ? poll_rescan(*r) : RescanStep{};
    if (step.state == RescanPoll::Running) return;
    rescan_timer_->stop();
    if (step.state == RescanPoll::Absent) return;
    if (step.end.dupes_stale) notify(Notifications::Kind::Plain, translate("dupes.stale"));
    if (step.end.error) notify(Notifications::Kind::Error, translate("rescan.failed", {{"error", *step.end.error}}));
    repaint();
}

void StorageHost::trash(const TrashTicket& ticket) {
    const std::optional<std::string> path = trash_path(ready(), ticket);
    if (!path) return;
    using Outcome = Result<Ok, ActionError>;
    auto* watcher = new QFutureWatcher<Outcome>(this);
    ++trash_in_flight_;
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        --trash_in_flight_;
        const Outcome outcome = watcher->result();
        if (profile()) {
            std::fprintf(stderr, "trash %u: %s\n", ticket.node, debug_string(outcome).c_str());
            std::fflush(stderr);
        }
        Ready* r = ready();
        if (!r) return;
        if (outcome.ok()) {
            apply_trash(*r, ticket, outcome);
            notify(Notifications::Kind::Success, translate("trash.done", {{"name", ticket.name}}));
        } else {
            const std::string reason = action_reason(outcome.error());
            notify(Notifications::Kind::Error, translate("trash.failed", {{"name", ticket.name}, {"error", reason}}));
        }
        repaint();
    });
    watcher->setFuture(QtConcurrent::run([p = *path] {
        // Quitting waits a moment for this move rather than cut it in half.
        shutdown::MoveGuard guard;
        return move_to_trash({p});
    }));
}

}  // namespace qorv
