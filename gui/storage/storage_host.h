// What the storage view needs of the root view, and what it keeps there across screens: the chart
// area's bounds and paint caches, the running folder rescan's polling and the moves in flight. The
// root view (or a test) provides the ready state; the storage screen and the chart read it through here.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <string>
#include <vector>

#include "gui/app/state.h"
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
    // Asks for a new frame of everything the root view shows; changed() follows.
    virtual void repaint() { emit changed(); }

    ChartCaches& caches() { return caches_; }
    const ChartCaches& caches() const { return caches_; }

signals:
    // The state changed: every view of it draws again.
    void changed();
    // The chart laid out new treemap tiles; the list's swatches follow them.
    void tiles_changed();

private:
    ChartCaches caches_;
};

}  // namespace qorv
