// Test helper for window tests: finding a visible QML item by its object name.
#pragma once

#include <QQuickItem>
#include <QString>

namespace qorv::testing {

// The first visible item of that name under `under`, depth first; items of a screen the Loader
// dropped linger invisible until deferred deletion and are skipped.
inline QQuickItem* find_visible(QQuickItem* under, const QString& name) {
    for (QQuickItem* child : under->childItems()) {
        if (!child->isVisible()) continue;
        if (child->objectName() == name) return child;
        if (QQuickItem* found = find_visible(child, name)) return found;
    }
    return nullptr;
}

}  // namespace qorv::testing
