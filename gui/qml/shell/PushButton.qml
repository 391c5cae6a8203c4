// A plain button whose accessibility action "Press" does what a click does: Qt's own Press leaves
// onClicked alone. Screens use it wherever they would use Button.
import QtQuick
import QtQuick.Controls

Button {
    id: button
    Accessible.onPressAction: if (button.enabled) button.clicked()
}
