// Across the bottom: the scan's totals on the left, the hint or the running rescan on the right.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Rectangle {
    id: status

    required property StorageView storage

    objectName: "status-line"
    implicitHeight: row.implicitHeight + 0.5 * Theme.rem
    color: "transparent"

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.border
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 0.75 * Theme.rem
        anchors.rightMargin: 0.75 * Theme.rem
        anchors.topMargin: 0.25 * Theme.rem + 1
        anchors.bottomMargin: 0.25 * Theme.rem
        spacing: Theme.rem

        Label {
            objectName: "status-summary"
            text: status.storage.statusSummary
            font.pixelSize: 0.75 * Theme.rem
            color: Theme.muted
        }
        Label {
            objectName: "status-right"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            text: status.storage.statusRight
            elide: Text.ElideRight
            font.pixelSize: 0.75 * Theme.rem
            color: Theme.muted
        }
    }
}
