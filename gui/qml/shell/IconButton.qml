// A square icon-only button with a tooltip, drawn in the muted text colour.
import QtQuick
import QtQuick.Controls
import Qorvane

PushButton {
    id: button

    property string iconSource
    property string tip

    implicitWidth: 28
    implicitHeight: 28
    padding: 0
    flat: true
    display: AbstractButton.IconOnly
    icon.source: iconSource
    icon.width: 16
    icon.height: 16
    icon.color: Theme.muted
    opacity: enabled ? 1 : 0.45
    Accessible.name: tip
    ToolTip.text: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500

    ringInBackground: true
    background: Rectangle {
        radius: 6
        color: button.down ? Theme.track : (button.hovered ? Theme.hover : "transparent")
        FocusRing { control: button }
    }
}
