// The window's modes as the shell sees them: for each, its Mode value, its controllers, its toolbar
// segment, its ready screen and what starts when it is entered; and the settings, which have no
// segment. The table is filled above the shell (gui/modes/), the one place that knows every mode; the
// shell only walks it.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

#include "gui/app/mode.h"
#include "gui/app/state.h"

class QWindow;

namespace qorv {

class AppView;
class ModeView;
class Shell;

struct ModeEntry {
    Mode mode = Mode::Storage;
    // The mode's controller, a child of the root view; its screen reaches it as a QML singleton of
    // its class, the tab controllers of a mode with tabs through their own classes likewise.
    ModeView* controller = nullptr;
    // The toolbar segment: its text key and icon.
    const char* label_key = "";
    QString icon;
    // The screen the ready phase shows in this mode; it takes the root view as `app`.
    QUrl screen;
    // Runs each time the user enters the mode; may be empty.
    std::function<void()> entered;
};

// Makes every mode's controllers as children of app and returns the modes in toolbar order.
std::vector<ModeEntry> make_modes(AppView* app);

// What the shell asks of the settings (gui/settings/settings.h).
struct SettingsEntry {
    // The shell whose menus and theme a change reaches, while it lives; detach ends only its own
    // attachment.
    void (*attach)(Shell*);
    void (*detach)(Shell*);
    // One more settings dialog in the window, on top of any dialog open there; null does nothing.
    void (*open)(QWindow*);
    // The desktop's last scheme, kept for the next start.
    void (*desktop_dark)(bool);
};
const SettingsEntry& settings_entry();

}  // namespace qorv
