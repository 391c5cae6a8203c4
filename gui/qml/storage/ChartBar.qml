// Across the top of the chart: back, the breadcrumb from the chart root to the focus, the switch
// between sunburst and treemap, and the colouring menu.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: bar

    required property StorageView storage

    objectName: "chart-bar"
    implicitHeight: row.implicitHeight + row.anchors.topMargin + row.anchors.bottomMargin

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 0.75 * Theme.rem
        anchors.rightMargin: 0.75 * Theme.rem
        anchors.topMargin: 0.5 * Theme.rem
        anchors.bottomMargin: 0.25 * Theme.rem
        spacing: 0.5 * Theme.rem

        IconButton {
            objectName: "back"
            iconSource: "qrc:/icons/arrow-left.svg"
            tip: qsTrId("toolbar.back_tip")
            enabled: bar.storage.backEnabled
            onClicked: bar.storage.back()
        }

        // The crumbs that do not fit are clipped.
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            implicitHeight: crumbs.implicitHeight
            clip: true

            Row {
                id: crumbs
                objectName: "breadcrumb"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Repeater {
                    model: bar.storage.crumbs

                    Row {
                        id: crumb
                        required property var modelData
                        required property int index
                        readonly property bool last: index === bar.storage.crumbs.length - 1
                        spacing: 2

                        Label {
                            visible: crumb.index > 0
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\u203a"
                            color: Theme.muted
                            font.pixelSize: 0.875 * Theme.rem
                        }
                        Button {
                            objectName: "crumb-" + crumb.index
                            flat: true
                            enabled: crumb.modelData.enabled
                            text: crumb.modelData.text
                            font.pixelSize: 0.875 * Theme.rem
                            font.weight: crumb.last ? Font.DemiBold : Font.Normal
                            palette.buttonText: crumb.last ? Theme.text : Theme.muted
                            leftPadding: 6
                            rightPadding: 6
                            topPadding: 3
                            bottomPadding: 3
                            background: Rectangle {
                                radius: 5
                                color: parent.hovered && parent.enabled ? Theme.hover : "transparent"
                            }
                            onClicked: bar.storage.go_to_crumb(crumb.modelData.node)
                        }
                    }
                }
            }
        }

        Segmented {
            controlId: "view"
            selected: bar.storage.viewMode
            segments: [
                { icon: "qrc:/icons/chart-pie.svg", tooltip: qsTrId("view.sunburst"), value: 0 },
                { icon: "qrc:/icons/layout-dashboard.svg", tooltip: qsTrId("view.treemap"), value: 1 }
            ]
            onActivated: value => bar.storage.set_view_mode(value)
        }

        Button {
            id: colors
            objectName: "colors"
            flat: true
            text: bar.storage.colorLabel
            icon.source: "qrc:/icons/palette.svg"
            icon.width: 16
            icon.height: 16
            icon.color: Theme.muted
            palette.buttonText: Theme.text
            font.pixelSize: 0.875 * Theme.rem
            leftPadding: 8
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            ToolTip.text: qsTrId("toolbar.colors")
            ToolTip.visible: hovered && !colorMenu.visible
            ToolTip.delay: 500
            background: Rectangle {
                radius: 6
                color: colors.down || colorMenu.visible ? Theme.track : (colors.hovered ? Theme.hover : "transparent")
            }
            onClicked: colorMenu.popup(colors, 0, colors.height)

            Menu {
                id: colorMenu
                objectName: "colors-menu"

                Instantiator {
                    model: bar.storage.colorModes
                    delegate: MenuItem {
                        required property var modelData
                        objectName: "color-" + modelData.value
                        text: modelData.text
                        checkable: true
                        checked: bar.storage.colorMode === modelData.value
                        // A click toggles the check mark by itself; the state decides it instead.
                        onTriggered: {
                            bar.storage.set_color_mode(modelData.value)
                            checked = Qt.binding(() => bar.storage.colorMode === modelData.value)
                        }
                    }
                    onObjectAdded: (index, object) => colorMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => colorMenu.removeItem(object)
                }
            }
        }
    }
}
