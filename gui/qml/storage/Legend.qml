// Under the chart: what the colours mean, for the file-type and the findings colouring.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Qorvane

Item {
    id: legend

    required property StorageView storage
    readonly property real gap: Theme.rem

    objectName: "legend"
    implicitHeight: flow.implicitHeight + Theme.rem

    // Centred while the items fit on one line; wrapped below each other otherwise.
    Flow {
        id: flow
        readonly property real natural: {
            legend.storage.legendItems
            // What one line takes as the Flow lays it out: every item with its trailing gap, and the
            // Flow's spacing between them.
            let w = 0
            for (let i = 0; i < items.count; ++i) {
                const it = items.itemAt(i)
                if (it) w += it.implicitWidth
            }
            if (items.count > 1) w += (items.count - 1) * spacing
            return Math.max(w, empty.visible ? empty.implicitWidth : 0)
        }
        anchors.verticalCenter: parent.verticalCenter
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 1.5 * Theme.rem, natural + 1)
        spacing: 0.25 * Theme.rem

        Repeater {
            id: items
            model: legend.storage.legendItems

            Row {
                id: entry
                required property var modelData
                objectName: "legend-item"
                spacing: 0.25 * Theme.rem
                // The gap to the next item.
                rightPadding: legend.gap - 0.25 * Theme.rem

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 0.75 * Theme.rem
                    height: 0.75 * Theme.rem
                    radius: 0.25 * Theme.rem
                    color: entry.modelData.color
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.text
                    font.pixelSize: 0.75 * Theme.rem
                    color: Theme.text
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    text: entry.modelData.detail
                    font.pixelSize: 0.75 * Theme.rem
                    color: Theme.muted
                }
            }
        }

        Label {
            id: empty
            objectName: "legend-empty"
            visible: text.length > 0
            text: legend.storage.legendEmpty
            font.pixelSize: 0.75 * Theme.rem
            color: Theme.muted
        }
    }
}
