// The mode enum of gui/app/mode.h as the QML type Mode (Mode.Storage, ...), the type of the modes'
// values QML gets from the root view and the table of modes; QML passes them on and names none itself.
// It lives here because the QML registration includes a type's header by file name and only the Qt
// folders are on that path.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "gui/app/mode.h"

namespace qorv::mode_type {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(qorv::modes)
QML_NAMED_ELEMENT(Mode)
}  // namespace qorv::mode_type
