// The storage view: chart column (bar, chart, legend) beside the largest-items list, the status line
// across the bottom, and the context menu and trash confirmation they share.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen

    required property AppView app
    readonly property StorageView storage: StorageView

    objectName: "storage-screen"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            clip: true

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                ChartBar {
                    storage: screen.storage
                    Layout.fillWidth: true
                }
                ChartArea {
                    storage: screen.storage
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    onMenuRequested: (item, x, y) => menu.openFor(item, x, y)
                }
                Legend {
                    storage: screen.storage
                    visible: screen.storage.legendKind !== StorageValues.NoLegend
                    Layout.fillWidth: true
                }
            }

            LargestList {
                storage: screen.storage
                Layout.preferredWidth: 300
                Layout.fillHeight: true
                onMenuRequested: (item, x, y) => menu.openFor(item, x, y)
            }
        }

        StatusLine {
            storage: screen.storage
            Layout.fillWidth: true
        }
    }

    // Made again when it opens, for what is hovered then (else the focus).
    Menu {
        id: menu
        objectName: "storage-menu"
        // Not shown; what a screen reader calls the menu.
        title: screen.storage.menuTitle

        function openFor(item, x, y) {
            screen.storage.open_menu()
            popup(item, x, y)
        }

        // Entries and separators each go in at their position among all of them, so they interleave
        // rightly whichever list is made first.
        Instantiator {
            model: screen.storage.menuEntries
            delegate: ThemeMenuItem {
                required property var modelData
                readonly property int position: modelData.position
                objectName: "menu-" + modelData.action
                text: modelData.text
                enabled: modelData.enabled
                onTriggered: screen.storage.menu_activate(modelData.action)
            }
            onObjectAdded: (index, object) => menu.insertItem(object.position, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        Instantiator {
            model: screen.storage.menuSeparators
            delegate: MenuSeparator {
                required property int modelData
                readonly property int position: modelData
            }
            onObjectAdded: (index, object) => menu.insertItem(object.position, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }

    TrashDialog {
        request: screen.storage.confirm
    }
}
