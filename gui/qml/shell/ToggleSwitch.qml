// A switch drawn in the theme's colours: an outlined groove in the muted colour while off (Fusion's
// own nearly vanished on the dark palette), filled with the accent while on. The accessibility
// actions Press and Toggle do what a click does: Qt's own flip `checked` without onToggled.
import QtQuick
import QtQuick.Controls
import Qorvane

Switch {
    id: control

    Accessible.onPressAction: if (control.enabled) { control.toggle(); control.toggled() }
    Accessible.onToggleAction: if (control.enabled) { control.toggle(); control.toggled() }

    indicator: Rectangle {
        implicitWidth: 36
        implicitHeight: 20
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        opacity: control.enabled ? 1 : 0.4
        color: control.checked ? Theme.accent : "transparent"
        border.width: 1
        border.color: control.checked ? Theme.accent : Theme.muted
        FocusRing { control: control; outside: true }

        Rectangle {
            width: parent.height - 6
            height: width
            radius: width / 2
            x: control.checked ? parent.width - width - 3 : 3
            y: 3
            color: control.checked ? Theme.onFill : Theme.muted
            Behavior on x { NumberAnimation { duration: 100 } }
        }
    }
}
