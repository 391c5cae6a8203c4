// The root view as the host of every mode: its ready state, profile switch and exclude patterns, its
// repaint, and for the mode controllers its configuration. One per root view,
// owned by it, so what the host keeps lives as long as the view.
#pragma once

#include <QObject>
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "gui/shell/app_view.h"

namespace qorv {

class AppViewHost : public QObject {
    Q_OBJECT
public:
    // The host of this root view, made on first use.
    static AppViewHost* of(AppView* app);

    // The ready state, or null in any other phase.
    Ready* ready() const;
    bool profile() const;
    std::vector<std::string> excludes() const;
    // The window's repaint: every mode controller and the frame, the toolbar included, follow.
    void repaint_window();

    // The configuration in force, and its reload (AppView::reload_config).
    const Config& config() const;
    std::optional<std::string> reload_config();

Q_SIGNALS:
    // The window repainted: the state may have changed anywhere, every mode controller refreshes.
    void changed();

private:
    explicit AppViewHost(AppView* app);
    QPointer<AppView> app_;
};

}  // namespace qorv
