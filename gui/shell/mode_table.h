// The window's modes as the shell sees them: for each, its Mode value, its controllers, its toolbar
// segment, its ready screen and what starts when it is entered. The table is filled above the shell
// (gui/modes/), the one place that knows every mode; the shell only walks it.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

#include "gui/app/mode.h"
#include "gui/app/state.h"

namespace qorv {

class AppView;
class ModeView;

struct ModeEntry {
    Mode mode = Mode::Storage;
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

}  // namespace qorv
