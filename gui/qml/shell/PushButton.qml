// A plain button whose accessibility action "Press" does what a click does: Qt's own Press leaves
// onClicked alone. Enter and Return press it as Space does, as in the desktop's other toolkits.
// Screens use it wherever they would use Button.
import QtQuick
import QtQuick.Controls
import Qorvane

Button {
    id: button

    function pressByKey(event) {
        // A held key presses once.
        if (!event.isAutoRepeat && button.enabled) button.clicked()
        event.accepted = true
    }

    // The window's disabled colours do not reach a control in Qt 6.4, and a disabled button was drawn
    // as an enabled one: the colours follow the state here.
    palette.buttonText: enabled ? Theme.roles.buttonText : Theme.disabledText
    palette.button: enabled ? Theme.roles.button : Theme.track

    // The ring every control shows (FocusRing), over the style's own thin one; a button that draws
    // its own background puts the ring there and sets this.
    property bool ringInBackground: false
    FocusRing {
        control: button
        visible: !button.ringInBackground && button.visualFocus
    }

    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: event => button.pressByKey(event)
    Keys.onEnterPressed: event => button.pressByKey(event)
}
