// What a mode's controller may use of the window that shows it: the ready state, the configuration
// and its reload, the profile switch, the exclude patterns, the window's repaint, the notifications
// and the trash queue. The root view's host is made by of(); a test gives a
// mode view a host of its own. What only one mode keeps (the chart's caches, say) stays in that mode.
#pragma once

#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "gui/app/state.h"

namespace qorv {

class AppView;
class Notifications;
class TrashQueue;

class AppViewHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The host of this root view, its child, made on first use.
    static AppViewHost* of(AppView* app);

    // The ready state, or null in any other phase.
    virtual Ready* ready() = 0;
    const Ready* ready() const { return const_cast<AppViewHost*>(this)->ready(); }
    // QORV_PROFILE was set when the root view was made.
    virtual bool profile() const = 0;
    // The configuration in force, and its reload: none on success, else what is wrong with the file
    // (the configuration in force stays then).
    virtual const Config& config() const = 0;
    virtual std::optional<std::string> reload_config() = 0;
    // Exclude patterns of the configuration in force (a folder rescan does not read it again).
    std::vector<std::string> excludes() const { return config().excludes; }
    // The window's repaint: every mode controller and the frame follow; changed() is emitted.
    virtual void repaint_window() = 0;
    // Where a mode tells the user what happened, and the queue every move to the trash runs on; by
    // default the application's own.
    virtual Notifications& notifications();
    virtual TrashQueue& trash_queue();

Q_SIGNALS:
    // The window repainted: the state may have changed anywhere, every mode controller refreshes.
    void changed();
};

}  // namespace qorv
