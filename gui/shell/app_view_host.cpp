#include "gui/shell/app_view_host.h"

namespace qorv {

AppViewHost::AppViewHost(AppView* app) : QObject(app), app_(app) {
    connect(app, &AppView::changed, this, &AppViewHost::changed);
}

AppViewHost* AppViewHost::of(AppView* app) {
    if (!app) return nullptr;
    if (auto* host = app->findChild<AppViewHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
    return new AppViewHost(app);
}

Ready* AppViewHost::ready() const { return app_ ? ready_of(app_->phase()) : nullptr; }

bool AppViewHost::profile() const { return app_ && app_->profile(); }

std::vector<std::string> AppViewHost::excludes() const {
    return app_ ? app_->config().excludes : std::vector<std::string>{};
}

void AppViewHost::repaint_window() {
    if (app_) app_->repaint();
}

const Config& AppViewHost::config() const {
    static const Config defaults;
    return app_ ? app_->config() : defaults;
}

std::optional<std::string> AppViewHost::reload_config() { return app_ ? app_->reload_config() : std::nullopt; }

}  // namespace qorv
