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
    // Children of the root view, named for AppView::controller, which the screens ask for their
    // controllers.
    AppViewHost* host = AppViewHost::of(app);
    (new DupesView(host, app))->setObjectName(QStringLiteral("dupes"));
    auto* clean = new CleanView(host, app);
    clean->setObjectName(QStringLiteral("clean"));
    auto* dev = new DevView(host, app);
    dev->setObjectName(QStringLiteral("dev"));
    auto* sys = new SysView(host, app);
    sys->setObjectName(QStringLiteral("sys"));
    (new StorageView(host, app))->setObjectName(QStringLiteral("storage"));
    // The mode's controller tells when a tab comes into view: the System tab measures only from idle,
    // the Development tab searches from idle or lays out its results.
    QObject::connect(clean, &CleanView::system_shown, sys, &SysView::ensure_started);
    QObject::connect(clean, &CleanView::development_shown, dev, &DevView::ensure_started);
    return {
        {Mode::Storage, "mode.storage", QStringLiteral("qrc:/icons/hard-drive.svg"),
         screen_of("storage/StorageScreen.qml"), {}},
        {Mode::Dupes, "mode.dupes", QStringLiteral("qrc:/icons/copy.svg"), screen_of("dupes/DupesScreen.qml"), {}},
        {Mode::Clean, "mode.clean", QStringLiteral("qrc:/icons/brush-cleaning.svg"),
         screen_of("clean/CleanScreen.qml"), [clean] { clean->ensure_started(); }},
    };
}

const SettingsEntry& settings_entry() { return SETTINGS; }

}  // namespace qorv
