// Across the top of the chart: back, the breadcrumb from the chart root to the focus, the switch
// between sunburst and treemap, and the colouring menu.
pragma ComponentBehavior: Bound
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

        // Elided from the left: leading crumbs that do not fit give way to "…", and a last crumb
        // wider than the room elides its own start.
        Item {
            id: crumbArea
            objectName: "breadcrumb-area"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            implicitHeight: crumbs.implicitHeight
            clip: true

            // The first crumb shown; those before it are hidden behind the lead. Measured here, chosen
            // by the view.
            readonly property int firstShown: {
                const natural = []
                for (let i = 0; i < crumbRepeater.count; ++i) {
                    const it = crumbRepeater.itemAt(i)
                    if (!it) return 0
                    natural.push(it.natural)
                }
                return bar.storage.first_shown_crumb(natural, crumbs.spacing, width, lead.implicitWidth)
            }

            Row {
                id: crumbs
                objectName: "breadcrumb"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Label {
                    id: lead
                    objectName: "crumb-lead"
                    visible: crumbArea.firstShown > 0
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 6
                    rightPadding: 2
                    text: "\u2026"
                    color: Theme.muted
                    font.pixelSize: 0.875 * Theme.rem
                }

                Repeater {
                    id: crumbRepeater
                    model: bar.storage.crumbs

                    Row {
                        id: crumb
                        required property var modelData
                        required property int index
                        readonly property bool last: index === bar.storage.crumbs.length - 1
                        // The width it takes unelided.
                        readonly property real natural: (index > 0 ? sep.implicitWidth + spacing : 0) + crumbButton.implicitWidth
                        visible: index >= crumbArea.firstShown
                        spacing: 2

                        Label {
                            id: sep
                            visible: crumb.index > 0
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\u203a"
                            color: Theme.muted
                            font.pixelSize: 0.875 * Theme.rem
                        }
                        PushButton {
                            id: crumbButton
                            objectName: "crumb-" + crumb.index
                            flat: true
                            enabled: crumb.modelData.enabled
                            text: crumb.modelData.text
                            // Only the last crumb can be left alone without room: it elides its start.
                            width: crumb.last ? Math.min(implicitWidth, Math.max(0, crumbArea.width
                                       - (lead.visible ? lead.implicitWidth + crumbs.spacing : 0)
                                       - (sep.visible ? sep.implicitWidth + crumb.spacing : 0)))
                                              : implicitWidth
                            font.pixelSize: 0.875 * Theme.rem
                            font.weight: crumb.last ? Font.DemiBold : Font.Normal
                            Accessible.name: text
                            leftPadding: 6
                            rightPadding: 6
                            topPadding: 3
                            bottomPadding: 3
                            contentItem: Label {
                                text: crumbButton.text
                                font: crumbButton.font
                                elide: Text.ElideLeft
                                color: crumb.last ? Theme.text : Theme.muted
                                verticalAlignment: Text.AlignVCenter
                            }
                            ringInBackground: true
                            background: Rectangle {
                                radius: 5
                                color: crumbButton.hovered && crumbButton.enabled ? Theme.hover : "transparent"
                                FocusRing { control: crumbButton }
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
                { icon: "qrc:/icons/chart-pie.svg", tooltip: qsTrId("view.sunburst"), value: StorageValues.Sunburst },
                { icon: "qrc:/icons/layout-dashboard.svg", tooltip: qsTrId("view.treemap"), value: StorageValues.Treemap }
            ]
            onActivated: value => bar.storage.set_view_mode(value)
        }

        PushButton {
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
            ringInBackground: true
            background: Rectangle {
                radius: 6
                color: colors.down || colorMenu.visible ? Theme.track : (colors.hovered ? Theme.hover : "transparent")
                FocusRing { control: colors }
            }
            onClicked: colorMenu.popup(colors, 0, colors.height)

            Menu {
                id: colorMenu
                objectName: "colors-menu"
                // Not shown; what a screen reader calls the menu.
                title: qsTrId("toolbar.colors")

                Instantiator {
                    model: bar.storage.colorModes
                    delegate: ThemeMenuItem {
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
