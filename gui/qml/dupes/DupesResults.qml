// The results screen: the tab control and "Search again", a divider, and the chosen tab.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

ColumnLayout {
    id: page
    required property DupesView dupes
    objectName: "dupes-results"
    spacing: 0
    // The Compare button that opened the comparison and its row: "Back" gives it the focus again.
    property string opened: ""
    property int openedRow: -1

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.rem
        Layout.rightMargin: Theme.rem
        Layout.topMargin: 0.75 * Theme.rem
        spacing: 0.75 * Theme.rem
        Segmented {
            controlId: "tab"
            tabs: true
            segments: [{ label: page.dupes.foldersLabel, value: DupesView.Folders },
                       { label: page.dupes.filesLabel, value: DupesView.Files }]
            selected: page.dupes.tab
            onActivated: value => page.dupes.set_tab(value)
        }
        Item { Layout.fillWidth: true }
        OutlineButton {
            id: again
            objectName: "dupes-again"
            text: qsTrId("dupes.again")
            font.pixelSize: 0.875 * Theme.rem
            onClicked: page.dupes.start()
        }
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 0.5 * Theme.rem
        implicitHeight: 1
        color: Theme.border
    }
    Loader {
        Layout.fillWidth: true
        Layout.fillHeight: true
        sourceComponent: page.dupes.tab === DupesView.Files ? files : page.dupes.compare.open ? comparison : folders
    }
    // Qt 6.4's Loader refuses bound components, so these stay unbound and reach this file's ids by name.
    // qmllint disable unqualified
    Component {
        id: files
        FilesTab {
            dupes: page.dupes
            emptyHome: again
        }
    }
    Component {
        id: folders
        FoldersTab {
            dupes: page.dupes
            emptyHome: again
            onComparing: (name, row) => {
                page.opened = name
                page.openedRow = row
            }
            Component.onCompleted: {
                homeName = page.opened
                homeRow = page.openedRow
                page.opened = ""
            }
        }
    }
    Component {
        id: comparison
        CompareView { dupes: page.dupes }
    }
    // qmllint enable unqualified
}
