#include "input_kind.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QKeyEvent>

namespace qorv {

InputKind::InputKind() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

InputKind& InputKind::instance() {
    // Owned by C++ and kept to the end, as the filter must outlive every window.
    static InputKind* kind = new InputKind;
    return *kind;
}

InputKind* InputKind::create(QQmlEngine*, QJSEngine*) {
    InputKind* k = &instance();
    QJSEngine::setObjectOwnership(k, QJSEngine::CppOwnership);
    return k;
}

bool InputKind::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    // A key a shortcut takes (Ctrl+,) never comes as a key press.
    case QEvent::Shortcut:
        set_keyboard(true);
        break;
    case QEvent::KeyPress:
        // A modifier alone, as the first half of Ctrl+click, says nothing yet.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
            break;
        default:
            set_keyboard(true);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        set_keyboard(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void InputKind::set_keyboard(bool keyboard) {
    if (keyboard_ == keyboard) return;
    keyboard_ = keyboard;
    Q_EMIT keyboard_changed();
}

}  // namespace qorv
