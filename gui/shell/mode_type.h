// The mode enum of gui/app/mode.h as the QML type Mode, so QML compares with Mode.Dupes instead of
// a number. It lives here because the QML registration includes a type's header by file name and
// only the Qt folders are on that path.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "gui/app/mode.h"

namespace qorv::mode_type {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(qorv::modes)
QML_NAMED_ELEMENT(Mode)
}  // namespace qorv::mode_type
