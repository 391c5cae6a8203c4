// The table of modes, the one file that names every mode's controller and screen; the shell walks its
// list. A mode's Mode value, texts, tests and marks live in places of their own (see the README).
#include "gui/shell/mode_table.h"

#include "gui/clean/clean_view.h"
#include "gui/clean/dev_view.h"
#include "gui/clean/sys_view.h"
#include "gui/dupes/dupes_view.h"
#include "gui/settings/settings.h"
#include "gui/shell/app_view.h"
#include "gui/shell/app_view_host.h"
#include "gui/storage/storage_view.h"

namespace qorv {
namespace {

QUrl screen_of(const char* path) { return QUrl(QStringLiteral("qrc:/Qorvane/qml/") + QLatin1String(path)); }

constexpr SettingsEntry SETTINGS{&settings::attach, &settings::detach, &settings::open, &settings::apply_desktop_dark};

}  // namespace

std::vector<ModeEntry> make_modes(AppView* app) {
    // Children of the root view, which the screens reach as QML singletons of their classes.
    AppViewHost* host = AppViewHost::of(app);
    auto* dupes = new DupesView(host, app);
    auto* clean = new CleanView(host, app);
    auto* dev = new DevView(host, app);
    auto* sys = new SysView(host, app);
    auto* storage = new StorageView(host, app);
    // The mode's controller tells when a tab comes into view: the System tab measures only from idle,
    // the Development tab searches from idle or lays out its results.
    QObject::connect(clean, &CleanView::system_shown, sys, &SysView::ensure_started);
    QObject::connect(clean, &CleanView::development_shown, dev, &DevView::ensure_started);
    return {
        {Mode::Storage, storage, "mode.storage", QStringLiteral("qrc:/icons/hard-drive.svg"),
         screen_of("storage/StorageScreen.qml"), {}},
        {Mode::Dupes, dupes, "mode.dupes", QStringLiteral("qrc:/icons/copy.svg"), screen_of("dupes/DupesScreen.qml"), {}},
        {Mode::Clean, clean, "mode.clean", QStringLiteral("qrc:/icons/brush-cleaning.svg"),
         screen_of("clean/CleanScreen.qml"), [clean] { clean->ensure_started(); }},
    };
}

const SettingsEntry& settings_entry() { return SETTINGS; }

}  // namespace qorv
