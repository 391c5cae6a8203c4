// The storage view: chart column (bar, chart, legend) beside the largest-items list, the status line
// across the bottom, and the context menu and trash confirmation they share.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen

    required property AppView app
    readonly property alias storage: storage

    objectName: "storage-screen"

    StorageView {
        id: storage
        app: screen.app
        dark: Theme.dark
    }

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
                    storage: storage
                    Layout.fillWidth: true
                }
                ChartArea {
                    storage: storage
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    onMenuRequested: (item, x, y) => menu.openFor(item, x, y)
                }
                Legend {
                    storage: storage
                    visible: storage.legendKind !== 0
                    Layout.fillWidth: true
                }
            }

            LargestList {
                storage: storage
                Layout.preferredWidth: 300
                Layout.fillHeight: true
                onMenuRequested: (item, x, y) => menu.openFor(item, x, y)
            }
        }

        StatusLine {
            storage: storage
            Layout.fillWidth: true
        }
    }

    // Built when it opens, for what is hovered then (else the focus).
    Menu {
        id: menu
        objectName: "storage-menu"

        // Created without a parent, the entries are kept from the garbage collector here: collected
        // while still listed, takeItem() hands back null and the menu does not open.
        property var entries: []

        function openFor(item, x, y) {
            while (count > 0) {
                const old = takeItem(0)
                if (old)
                    old.destroy()
            }
            const made = []
            for (const e of storage.menu_entries()) {
                made.push(e.separator ? separator.createObject(null)
                                      : entry.createObject(null, { text: e.text, entry: e.action, enabled: e.enabled }))
                addItem(made[made.length - 1])
            }
            entries = made
            popup(item, x, y)
        }
    }
    Component {
        id: entry
        MenuEntry {
            property int entry
            objectName: "menu-" + entry
            onTriggered: storage.menu_activate(entry)
        }
    }
    Component {
        id: separator
        MenuSeparator {}
    }

    TrashDialog {
        request: storage.confirm
    }
}
