// The keyboard focus ring: a 2 px frame in the focus colour while a control has focus from the
// keyboard. Every control that draws its own background puts one in it; on a filled background
// (accent or danger) the ring goes around the outside, where it stands against the window.
import QtQuick
import Qorvane

Rectangle {
    // The control whose focus is shown; the ring fills its parent, normally that control's background.
    required property Item control
    property bool outside: false

    anchors.fill: parent
    anchors.margins: outside ? -3 : 0
    radius: parent && parent.radius !== undefined ? parent.radius + (outside ? 3 : 0) : 4 // qmllint disable type
    // Items other than controls have no visualFocus: any keyboard focus counts there.
    visible: control.visualFocus ?? control.activeFocus // qmllint disable type
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
}
