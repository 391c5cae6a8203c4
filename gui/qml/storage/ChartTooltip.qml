// The hover tooltip: placed by the view next to the pointer, title, size and kind, detail.
import QtQuick
import QtQuick.Controls
import Qorvane

Item {
    id: tip

    required property StorageView storage

    objectName: "chart-tooltip"
    visible: storage.tipVisible
    x: storage.tipX
    y: storage.tipY
    width: box.width
    height: box.height
    // The view places the box by its laid-out size; told at once, before the frame is drawn.
    onWidthChanged: storage.tip_measured(width, height)
    onHeightChanged: storage.tip_measured(width, height)

    // Two soft shadows under the box.
    Rectangle {
        x: box.x + 1
        y: box.y + 4
        width: box.width - 2
        height: box.height
        radius: box.radius
        color: Theme.tooltipShadow
    }
    Rectangle {
        x: box.x + 2
        y: box.y + 2
        width: box.width - 4
        height: box.height
        radius: box.radius
        color: Theme.tooltipShadow
    }

    CardFrame {
        id: box
        readonly property real pad: 0.5 * Theme.rem
        width: Math.min(280, lines.implicitWidth + 2 * pad)
        height: lines.implicitHeight + 2 * pad
        color: Theme.raised

        Column {
            id: lines
            x: box.pad
            y: box.pad
            width: box.width - 2 * box.pad
            spacing: 0.125 * Theme.rem

            Label {
                objectName: "tip-title"
                width: Math.min(implicitWidth, 280 - 2 * box.pad)
                text: tip.storage.tipTitle
                // A long file name is read here in full (the list cuts it): wrapped at any character,
                // cut only past three lines.
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 3
                elide: Text.ElideMiddle
                font.pixelSize: 0.875 * Theme.rem
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Label {
                objectName: "tip-size"
                width: Math.min(implicitWidth, 280 - 2 * box.pad)
                text: tip.storage.tipSize
                elide: Text.ElideRight
                font.pixelSize: 0.875 * Theme.rem
                color: Theme.text
            }
            Label {
                objectName: "tip-detail"
                visible: text.length > 0
                width: Math.min(implicitWidth, 280 - 2 * box.pad)
                text: tip.storage.tipDetail
                wrapMode: Text.Wrap
                font.pixelSize: 0.75 * Theme.rem
                color: Theme.muted
            }
        }
    }
}
