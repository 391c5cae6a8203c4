// A plain button whose accessibility action "Press" does what a click does: Qt's own Press leaves
// onClicked alone. Enter and Return press it as Space does, as in the desktop's other toolkits.
// Screens use it wherever they would use Button.
import QtQuick
import QtQuick.Controls

Button {
    id: button

    function pressByKey(event) {
        // A held key presses once.
        if (!event.isAutoRepeat && button.enabled) button.clicked()
        event.accepted = true
    }

    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: event => button.pressByKey(event)
    Keys.onEnterPressed: event => button.pressByKey(event)
}
