/*
 * Gives the mode controllers their view of the root view. Each call reads through to it at that
 * moment and keeps no copy, so a new phase or configuration is seen at once. A repaint asked for
 * here goes to the view, whose changed() comes back as the host's own.
 */
#include "gui/shell/app_view_host.h"

#include "gui/shell/app_view.h"
#include "gui/shell/notifications.h"
#include "gui/shell/trash_queue.h"

namespace qorv {
namespace {

// The root view as the host of every mode; its child, so the view outlives it.
class RootHost final : public AppViewHost {
public:
    explicit RootHost(AppView* app) : AppViewHost(app), app_(*app) {
        connect(app, &AppView::changed, this, &AppViewHost::changed);
    }
    // Looked up on each call: a phase change replaces the state, so callers must not keep the
    // pointer across one.
    Ready* ready() override { return ready_of(app_.phase()); }
    bool profile() const override { return app_.profile(); }
    const Config& config() const override { return app_.config(); }
    std::optional<std::string> reload_config() override { return app_.reload_config(); }
    void repaint_window() override { app_.repaint(); }

private:
    AppView& app_;
};

}  // namespace

AppViewHost* AppViewHost::of(AppView* app) {
    if (!app) return nullptr;
    // A host made below is a direct child of the view, so later calls find it here and changed()
    // is forwarded only once.
    if (auto* host = app->findChild<AppViewHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
    return new RootHost(app);
}

Notifications& AppViewHost::notifications() { return Notifications::instance(); }

TrashQueue& AppViewHost::trash_queue() { return TrashQueue::instance(); }

}  // namespace qorv
