// The settings dialog, opened modally inside a window.
#pragma once

class QWindow;

namespace qorv::settings {

// Opens the settings dialog in window. Reports no failure; a null window does nothing.
void open(QWindow* window);

}  // namespace qorv::settings
