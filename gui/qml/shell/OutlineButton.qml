// A small outlined button.
import QtQuick
import QtQuick.Controls
import Qorvane

PushButton {
    id: button

    property string tip

    font.pixelSize: 0.8125 * Theme.rem
    leftPadding: 0.75 * Theme.rem
    rightPadding: 0.75 * Theme.rem
    topPadding: 0.3 * Theme.rem
    bottomPadding: 0.3 * Theme.rem
    icon.width: 14
    icon.height: 14
    icon.color: enabled ? Theme.text : Theme.disabledText
    palette.buttonText: enabled ? Theme.text : Theme.disabledText
    Accessible.name: text
    ToolTip.text: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500

    ringInBackground: true
    background: Rectangle {
        radius: 6
        // Disabled: flat on the track colour, as the other buttons.
        color: !button.enabled ? Theme.track : button.down ? Theme.track : (button.hovered ? Theme.hover : "transparent")
        border.width: 1
        border.color: Theme.border
        FocusRing { control: button }
    }
}
