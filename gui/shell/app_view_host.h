// The root view as the host of every mode: its ready state, profile switch and exclude patterns, its
// repaint, and for the mode controllers its configuration and similarity slider. One per root view,
// owned by it, so what the host keeps lives as long as the view.
#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include "gui/storage/storage_host.h"
#include "gui/shell/app_view.h"

namespace qorv {

class AppViewHost : public StorageHost {
    Q_OBJECT
public:
    // The host of this root view, made on first use.
    static AppViewHost* of(AppView* app);

    Ready* ready() override;
    bool profile() const override;
    std::vector<std::string> excludes() const override;
    // The root view's own repaint: everything bound to it, the toolbar included, follows.
    void repaint() override;

    // The configuration in force, and its reload (AppView::reload_config); the similarity slider.
    const Config& config() const;
    std::optional<std::string> reload_config();
    double similarity() const;

private:
    explicit AppViewHost(AppView* app);
    QPointer<AppView> app_;
};

}  // namespace qorv
