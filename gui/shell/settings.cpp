#include "gui/shell/settings.h"

#include <QWindow>

namespace qorv::settings {

void open(QWindow* window) {
    if (!window) return;
    // The dialog itself arrives with the settings view; until then the request ends here.
}

}  // namespace qorv::settings
