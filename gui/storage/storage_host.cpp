#include "gui/storage/storage_host.h"

#include <cstdio>

#include "core/actions.h"
#include "gui/app/rescan.h"
#include "gui/app/shutdown.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"

namespace qorv {
namespace {

void notify(Notifications::Kind kind, const std::string& text) { Notifications::instance().push(kind, text); }

}  // namespace

void StorageHost::rescan_folder(NodeId node) {
    Ready* r = ready();
    if (!r) return;
    const RescanStartResult started = start_rescan(*r, node, excludes());
    if (started.state == RescanStart::Failed) notify(Notifications::Kind::Error, rescan_failed_text(started.error));
    if (started.state == RescanStart::Vanished) {
        notify(Notifications::Kind::Info, gone_text(started.name));
        repaint();
    }
    if (started.state != RescanStart::Started) return;
    shutdown::watch(r->scan.subscan->job->cancel);
    rescan_task_ = PollTask::spawn<StorageHost>(this, [](StorageHost& h) { return h.poll_rescan_step(); });
    repaint();
}

bool StorageHost::poll_rescan_step() {
    Ready* r = ready();
    const RescanStep step = r ? poll_rescan(*r) : RescanStep{};
    if (step.state == RescanPoll::Running) return false;
    if (step.state == RescanPoll::Absent) return true;
    for (const std::string& notice : step.end.stale) notify(Notifications::Kind::Plain, notice);
    if (step.end.error) notify(Notifications::Kind::Error, rescan_failed_text(*step.end.error));
    repaint();
    return true;
}

void StorageHost::trash(const TrashTicket& ticket) {
    const std::optional<TrashItem> item = trash_item(ready(), ticket);
    if (!item) {
        // Confirmed, but the item is no longer the one the dialog named: say so rather than move it.
        if (ready()) notify(Notifications::Kind::Error, trash_stale_text(ticket));
        return;
    }
    using Outcome = Result<Ok, ActionError>;
    auto move = [item = *item] { return move_to_trash({item}); };
    TrashQueue::instance().run_then(this, std::move(move), [this, ticket](const Outcome& outcome) {
        if (profile()) {
            std::fprintf(stderr, "trash %u: %s\n", ticket.node, debug_string(outcome).c_str());
            std::fflush(stderr);
        }
        Ready* r = ready();
        if (!r) return;
        const TrashApplied applied = apply_trash(*r, ticket, outcome);
        if (applied.vanished)
            notify(Notifications::Kind::Info, gone_text(ticket.name));
        else if (outcome.ok())
            notify(Notifications::Kind::Success, trash_done_text(ticket));
        else
            notify(Notifications::Kind::Error, trash_failed_text(ticket, outcome.error()));
        repaint();
    });
}

int StorageHost::trash_in_flight() const { return TrashQueue::instance().in_flight(this); }

}  // namespace qorv
