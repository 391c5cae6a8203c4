// The root view as the storage view's host: its ready state, profile switch and exclude patterns,
// and its repaint. One per root view, owned by it, so what the host keeps lives as long as the view.
#pragma once

#include <QPointer>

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

private:
    explicit AppViewHost(AppView* app);
    QPointer<AppView> app_;
};

}  // namespace qorv
