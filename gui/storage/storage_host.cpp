/*
 * Carries out the storage jobs that outlast a single call, a folder rescan and a move to the
 * trash, and turns their results into notifications and repaints. A rescan is started once and
 * then polled by a task until its step returns true. A move runs on the window's trash queue, and
 * its callback applies the outcome to the tree. Both look up the ready state again when they
 * continue, since the window may have left that phase meanwhile.
 */
#include "gui/storage/storage_host.h"

#include <cstdio>

#include "core/actions.h"
#include "gui/app/rescan.h"
#include "gui/app/shutdown.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"

namespace qorv {

StorageHost::StorageHost(AppViewHost* window, QObject* parent) : QObject(parent), window_(window) {
    connect(window, &AppViewHost::changed, this, &StorageHost::changed);
}

void StorageHost::notify(Notifications::Kind kind, const std::string& text) {
    window_->notifications().push(kind, text);
}

// A rescan and a move change the tree, which the frame and every mode read: each ends in the window's
// repaint.
void StorageHost::rescan_folder(NodeId node) {
    Ready* r = ready();
    if (!r) return;
    const RescanStartResult started = start_rescan(*r, node, window_->excludes());
    if (started.state == RescanStart::Failed) notify(Notifications::Kind::Error, rescan_failed_text(started.error));
    if (started.state == RescanStart::Vanished) {
        notify(Notifications::Kind::Info, gone_text(started.name));
        window_->repaint_window();
    }
    // The lines below read the running subscan, so every other result must have left by here.
    if (started.state != RescanStart::Started) return;
    shutdown::watch(r->scan.subscan->job->cancel);
    rescan_task_ = PollTask::spawn<StorageHost>(this, [](StorageHost& h) { return h.poll_rescan_step(); });
    rescan_task_.wake_on_end(r->scan.subscan->job);
    window_->repaint_window();
}

bool StorageHost::poll_rescan_step() {
    Ready* r = ready();
    // Outside the ready phase there is nothing to poll, and a default step stands in for the
    // result.
    const RescanStep step = r ? poll_rescan(*r) : RescanStep{};
    if (step.state == RescanPoll::Running) return false;
    if (step.state == RescanPoll::Absent) return true;
    for (const std::string& notice : step.end.stale) notify(Notifications::Kind::Plain, notice);
    if (step.end.error) notify(Notifications::Kind::Error, rescan_failed_text(*step.end.error));
    window_->repaint_window();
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
    // The job holds its own copy of the item and so does not depend on this call's locals.
    auto move = [item = *item] { return move_to_trash({item}); };
    window_->trash_queue().run_then(this, std::move(move), [this, ticket](const Outcome& outcome) {
        if (window_->profile()) {
            std::fprintf(stderr, "trash %u: %s\n", ticket.node, debug_string(outcome).c_str());
            std::fflush(stderr);
        }
        // Without a ready state the outcome is dropped without a notice, as there is no tree left
        // to update.
        Ready* r = ready();
        if (!r) return;
        const TrashApplied applied = apply_trash(*r, ticket, outcome);
        // Tested before the outcome: an item reported as vanished gets the neutral notice even if
        // the move failed.
        if (applied.vanished)
            notify(Notifications::Kind::Info, gone_text(ticket.name));
        else if (outcome.ok())
            notify(Notifications::Kind::Success, trash_done_text(ticket));
        else
            notify(Notifications::Kind::Error, trash_failed_text(ticket, outcome.error()));
        window_->repaint_window();
    });
}

// Counted under the same owner pointer that trash() passes to run_then().
int StorageHost::trash_in_flight() const { return window_->trash_queue().in_flight(this); }

}  // namespace qorv
