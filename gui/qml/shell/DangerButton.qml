// The button of a destructive action: white on the danger fill, faded while disabled. Footers and
// confirmation dialogs share it, beside OutlineButton of the same height.
import QtQuick
import QtQuick.Controls
import Qorvane

PushButton {
    id: button

    // While the action runs: a spinner before the label, and the fill stays at full strength
    // although the button is disabled.
    property bool busy: false

    font.pixelSize: 0.875 * Theme.rem
    leftPadding: Theme.rem
    rightPadding: Theme.rem
    topPadding: 0.3 * Theme.rem
    bottomPadding: 0.3 * Theme.rem
    Accessible.name: text

    contentItem: Item {
        implicitWidth: inner.implicitWidth
        implicitHeight: inner.implicitHeight
        Row {
            id: inner
            anchors.centerIn: parent
            spacing: 0.5 * Theme.rem
            BusyIndicator {
                objectName: button.objectName + "-busy"
                visible: button.busy
                running: visible
                width: Theme.rem
                height: Theme.rem
                padding: 0
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: button.text
                font: button.font
                color: Theme.onFill
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        implicitHeight: 2 * Theme.rem
        implicitWidth: 6 * Theme.rem
        radius: 6
        opacity: button.enabled || button.busy ? 1 : 0.45
        color: button.down ? Theme.dangerDown : (button.hovered ? Theme.dangerHover : Theme.dangerFill)
        FocusRing { control: button; outside: true }
    }
}
