// What the storage view and its chart need of the root view, and what they keep across screens: the
// chart area's bounds and paint caches, the running folder rescan's polling and the moves in flight. A
// member of the storage mode, fed by the root view (or a test) with the ready state; the storage
// screen and the chart read it through here.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <string>
#include <vector>

#include "gui/app/state.h"
#include "gui/app/trash.h"
#include "gui/shell/poll_task.h"
#include "gui/storage/chart_caches.h"

namespace qorv {

class StorageHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the root view.")

public:
    using QObject::QObject;

    // The ready state, or null in any other phase.
    virtual Ready* ready() = 0;
    const Ready* ready() const { return const_cast<StorageHost*>(this)->ready(); }
    // QORV_PROFILE was set when the root view was made.
    virtual bool profile() const = 0;
    // Exclude patterns of the configuration in force (a folder rescan does not read it again).
    virtual std::vector<std::string> excludes() const = 0;
    // Asks for a new frame of everything the window shows, every mode and the frame; changed() follows.
    virtual void repaint() { Q_EMIT changed(); }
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
    // The state, or only what the storage screen shows of it, changed: the chart and the storage
    // view draw again.
    void changed();
    // The chart laid out new treemap tiles; the list's swatches follow them.
    void tiles_changed();
    // The chart area moved or changed size: the centre label's room and the tooltip follow it.
    void bounds_changed();

private:
    // One tick of the folder rescan; true once it ended.
    bool poll_rescan_step();

    ChartCaches caches_;
    PollTask rescan_task_;
};

}  // namespace qorv
