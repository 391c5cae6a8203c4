// The scanned tree: the storage view takes this area; until it does, the scan's totals.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    required property AppView app
    objectName: "ready-screen"

    Label {
        objectName: "ready-summary"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * Theme.rem)
        text: screen.app.summary
        color: Theme.muted
        font.pixelSize: 0.875 * Theme.rem
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
