// The chart area: the canvas, the centre label of the sunburst and the hover tooltip. Pointer input
// goes to the canvas; the labels on top of it let it through.
import QtQuick
import QtQuick.Controls
import Qorvane

Item {
    id: area

    required property StorageView storage
    // A right click asks for the context menu at this position of the item.
    signal menuRequested(Item item, real x, real y)

    objectName: "chart"
    clip: true

    ChartCanvas {
        id: canvas
        objectName: "chart-canvas"
        anchors.fill: parent
        host: area.storage.host
        dark: Theme.dark
        // Antialiased edges: the scene graph draws into a multisampled layer. Software rendering
        // antialiases its painter paths itself.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4
        onMenu_requested: position => area.menuRequested(canvas, position.x, position.y)
    }

    Column {
        objectName: "chart-centre"
        anchors.centerIn: parent
        visible: area.storage.centreVisible
        spacing: 0

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 150)
            text: area.storage.centreTitle
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 0.875 * Theme.rem
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: area.storage.centreSize
            font.pixelSize: 0.75 * Theme.rem
            color: Theme.muted
        }
    }

    ChartTooltip {
        storage: area.storage
    }
}
