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
        Accessible.role: Accessible.Chart
        Accessible.name: area.storage.chartName
        Accessible.description: area.storage.chartDescription
        // A Tab stop between the chart bar and the list, so the keyboard reads the screen in order
        // and opens the chart's menu (for the focus) with the menu key or Shift+F10.
        activeFocusOnTab: true
        Keys.onPressed: event => {
            if (!MenuKeys.opens(event)) return
            event.accepted = true
            showMenu()
        }
        // Also the accessibility action "ShowMenu" (gui/shell/accessible_item.cpp).
        function showMenu() { area.menuRequested(canvas, canvas.width / 2, canvas.height / 2) }
    }
    FocusRing {
        control: canvas
        radius: 6
    }

    // Both lines elided to the chord of the centre disk at the block's outer edges. The size is what
    // the centre is for: where the two lines would cut it (a small window), the title goes, as the
    // breadcrumb names the folder anyway, and the size line alone gets the wider chord of the middle.
    Column {
        id: centre
        objectName: "chart-centre"
        readonly property real twoLineRoom: area.storage.centre_room(area.storage.centreRadius,
                                                                     title.implicitHeight + size.implicitHeight)
        readonly property real oneLineRoom: area.storage.centre_room(area.storage.centreRadius, size.implicitHeight)
        readonly property bool withTitle: size.implicitWidth <= twoLineRoom
        readonly property real room: withTitle ? twoLineRoom : oneLineRoom
        anchors.centerIn: parent
        visible: area.storage.centreVisible && room > 0
        spacing: 0

        Label {
            id: title
            objectName: "centre-title"
            visible: centre.withTitle
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, centre.room)
            text: area.storage.centreTitle
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 0.875 * Theme.rem
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Label {
            id: size
            objectName: "centre-size"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, centre.room)
            text: area.storage.centreSize
            // A cut number says nothing: the size shrinks to the chord first.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.round(0.5 * Theme.rem)
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 0.75 * Theme.rem
            color: Theme.muted
        }
    }

    // Above the disk of the empty folder, not over it. What could not be shown is an alert, so a screen
    // reader says it as it does a failed scan; a label keeps the role of static text, so the alert is
    // the item around it. An empty folder only says so.
    Item {
        objectName: "chart-unreadable-alert"
        visible: area.storage.unreadableText !== ""
        anchors.top: parent.top
        anchors.topMargin: 1.5 * Theme.rem
        anchors.horizontalCenter: parent.horizontalCenter
        width: unreadable.width
        height: unreadable.height
        Accessible.role: Accessible.AlertMessage
        Accessible.name: unreadable.text
        Label {
            id: unreadable
            objectName: "chart-unreadable"
            width: Math.min(implicitWidth, area.width - 2 * Theme.rem)
            text: area.storage.unreadableText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.danger
        }
    }
    Label {
        objectName: "chart-empty"
        visible: text !== ""
        anchors.top: parent.top
        anchors.topMargin: 1.5 * Theme.rem
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, parent.width - 2 * Theme.rem)
        text: area.storage.emptyText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.muted
    }

    ChartTooltip {
        storage: area.storage
    }
}
