// Test helpers for window tests: finding a visible QML item by its object name or its text.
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

// The first visible item under `under` that shows `text`, depth first.
inline QQuickItem* find_visible_text(QQuickItem* under, const QString& text) {
    for (QQuickItem* child : under->childItems()) {
        if (!child->isVisible()) continue;
        if (child->property("text").toString() == text) return child;
        if (QQuickItem* found = find_visible_text(child, text)) return found;
    }
    return nullptr;
}

}  // namespace qorv::testing
