// Whether the user is working the window by keyboard: the last key or pointer press decides. A focus
// the window moves for the user (a dialog or menu that closed, a row that took the place of one that
// went) shows its ring after a key, as a Tab would, and none after a click.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qorv {

class InputKind : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool keyboard READ keyboard NOTIFY keyboard_changed)

public:
    // The one instance, watching the application's input from its first call on.
    static InputKind& instance();
    static InputKind* create(QQmlEngine*, QJSEngine*);

    bool keyboard() const { return keyboard_; }

Q_SIGNALS:
    void keyboard_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InputKind();
    void set_keyboard(bool keyboard);

    bool keyboard_ = false;
};

}  // namespace qorv
