// The window's modes, one enum for the Qt-free logic, the Qt side and QML. The Qt targets define
// QORV_QT: there moc sees the namespace and its enum, and gui/shell/mode_type.h names it in QML
// (Mode.Storage); the logic library builds the same enum without Qt.
#pragma once

#include <cstdint>

#ifdef QORV_QT
#include <QObject>
#endif

namespace qorv::modes {
#ifdef QORV_QT
Q_NAMESPACE
#endif

enum class Mode : uint8_t { Storage = 0, Dupes = 1, Clean = 2 };

#ifdef QORV_QT
Q_ENUM_NS(Mode)
#endif
}  // namespace qorv::modes

namespace qorv {
using modes::Mode;
}  // namespace qorv
