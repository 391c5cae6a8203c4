// The Clean up mode: the System tab alone, or with the developer preference on a tab bar over the
// chosen tab (System or Development).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    required property AppView app
    readonly property CleanView clean: CleanView
    readonly property bool development: clean.showTabs && clean.tab === CleanView.Development
    objectName: "clean-screen"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            visible: screen.clean.showTabs
            Layout.fillWidth: true
            Layout.topMargin: 0.75 * Theme.rem
            Layout.leftMargin: Theme.rem
            Layout.rightMargin: Theme.rem
            Segmented {
                controlId: "clean-tab"
                tabs: true
                segments: [{ label: qsTrId("sys.tab_system"), value: CleanView.System }, { label: qsTrId("sys.tab_dev"), value: CleanView.Development }]
                selected: screen.clean.tab
                onActivated: value => screen.clean.set_tab(value)
            }
            Item { Layout.fillWidth: true }
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            sourceComponent: screen.development ? development : system
        }
    }

    // Qt 6.4's Loader refuses bound components, so these stay unbound and reach this file's ids by name.
    // qmllint disable unqualified
    Component {
        id: system
        SystemTab { app: screen.app }
    }
    Component {
        id: development
        DevelopmentTab { app: screen.app }
    }
    // qmllint enable unqualified
}
