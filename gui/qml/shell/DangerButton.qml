// The button of a destructive action: white on the danger fill; disabled, it is drawn as any disabled
// button (a faded red on the dark window still read as enabled). Footers and
// confirmation dialogs share it, beside OutlineButton of the same height.
import QtQuick
import QtQuick.Controls
import Qorvane

PushButton {
    id: button

    // While the action runs: a spinner before the label, and the fill stays at full strength
    // although the button is disabled.
    property bool busy: false
    readonly property bool off: !enabled && !busy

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
                objectName: "label"
                text: button.text
                font: button.font
                color: button.off ? Theme.disabledText : Theme.onFill
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    ringInBackground: true
    background: Rectangle {
        implicitHeight: 2 * Theme.rem
        implicitWidth: 6 * Theme.rem
        radius: 6
        color: button.off ? Theme.track
               : button.down ? Theme.dangerDown : (button.hovered ? Theme.dangerHover : Theme.dangerFill)
        FocusRing { control: button; outside: true }
    }
}
