// What the storage view and its chart keep across screens, beside the window's host they read the
// ready state from: the chart area's bounds and paint caches, the running folder rescan's polling and
// the moves in flight. A member of the storage mode; the storage screen and the chart read it through
// here.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <string>
#include <vector>

#include "gui/app/state.h"
#include "gui/app/trash.h"
#include "gui/shell/app_view_host.h"
#include "gui/shell/notifications.h"
#include "gui/shell/poll_task.h"
#include "gui/storage/chart_caches.h"

namespace qorv {

class StorageHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the storage mode.")

public:
    // Follows every repaint of window, which outlives it.
    StorageHost(AppViewHost* window, QObject* parent);

    AppViewHost& window() const { return *window_; }
    // The window's ready state, or null in any other phase.
    Ready* ready() const { return window_->ready(); }
    // After a change only the storage screen shows (the hover, a zoom, the colouring): its chart and
    // views draw again, the frame and the other modes do not.
    void repaint_screen() { Q_EMIT changed(); }

    ChartCaches& caches() { return caches_; }
    const ChartCaches& caches() const { return caches_; }

    // Starts scanning one folder again ("menu.rescan"): nothing outside the ready phase, for node 0
    // or while a rescan runs. Polled every 100 ms without progress; its end grafts the new contents,
    // resets the findings and reports the modes' stale notices and "rescan.failed" as notifications.
    void rescan_folder(NodeId node);
    // Moves the ticket's item to the trash on the application's trash queue, then removes it from the tree
    // (when the ticket still names it) and reports "trash.done" or "trash.failed". A stale ticket
    // moves nothing.
    void trash(const TrashTicket& ticket);
    // Moves whose outcome has not been applied yet.
    int trash_in_flight() const;

Q_SIGNALS:
    // The window repainted, or only the storage screen: the chart and the storage view draw again.
    void changed();
    // The chart laid out new treemap tiles; the list's swatches follow them.
    void tiles_changed();
    // The chart area moved or changed size: the centre label's room and the tooltip follow it.
    void bounds_changed();

private:
    // One tick of the folder rescan; true once it ended.
    bool poll_rescan_step();
    void notify(Notifications::Kind kind, const std::string& text);

    AppViewHost* const window_;
    ChartCaches caches_;
    PollTask rescan_task_;
};

}  // namespace qorv
