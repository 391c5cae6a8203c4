// The emphasised button of a screen: filled with the accent colour.
import QtQuick
import QtQuick.Controls
import Qorvane

PushButton {
    id: button

    leftPadding: 1.25 * Theme.rem
    rightPadding: 1.25 * Theme.rem
    topPadding: 0.5 * Theme.rem
    bottomPadding: 0.5 * Theme.rem

    contentItem: Label {
        text: button.text
        font: button.font
        color: Theme.onFill
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    ringInBackground: true
    background: Rectangle {
        implicitHeight: 2.25 * Theme.rem
        radius: 6
        color: button.down ? Theme.accentDown : (button.hovered ? Theme.accentHover : Theme.accent)
        FocusRing { control: button; outside: true }
    }
}
