// The table of modes: every mode registers itself here, and nowhere in the shell.
#include "gui/shell/mode_table.h"

#include "gui/clean/dev_view.h"
#include "gui/clean/sys_view.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "gui/storage/storage_view.h"

namespace qorv {
namespace {

QUrl screen_of(const char* path) { return QUrl(QStringLiteral("qrc:/Qorvane/qml/") + QLatin1String(path)); }

}  // namespace

std::vector<ModeEntry> make_modes(AppView* app) {
    new DupesView(app);
    auto* clean = new DevView(app);
    auto* sys = new SysView(app);
    new StorageView(app);
    // The frame tells when the System tab comes into view; it measures only from idle.
    QObject::connect(clean, &DevView::system_shown, sys, &SysView::ensure_started);
    return {
        {Mode::Storage, "mode.storage", QStringLiteral("qrc:/icons/hard-drive.svg"),
         screen_of("storage/StorageScreen.qml"), {}},
        {Mode::Dupes, "mode.dupes", QStringLiteral("qrc:/icons/copy.svg"), screen_of("dupes/DupesScreen.qml"), {}},
        {Mode::Clean, "mode.clean", QStringLiteral("qrc:/icons/brush-cleaning.svg"),
         screen_of("clean/CleanScreen.qml"), [clean] { clean->ensure_started(); }},
    };
}

// The root view's typed controllers for QML: only the table knows their classes.
template <class T>
static T* child_of(const AppView* app) {
    return app->findChild<T*>(QString(), Qt::FindDirectChildrenOnly);
}

StorageView* AppView::storage() const { return child_of<StorageView>(this); }
DupesView* AppView::dupes() const { return child_of<DupesView>(this); }
DevView* AppView::dev() const { return child_of<DevView>(this); }
SysView* AppView::sys() const { return child_of<SysView>(this); }

}  // namespace qorv
