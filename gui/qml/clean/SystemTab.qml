// The System tab of the Clean up mode: the idle screen, the measuring screen or the results.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: tab
    required property AppView app
    readonly property SysView sys: SysView
    objectName: "sys-tab"

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (tab.sys.state) {
            case SysView.Measuring: return measuring
            case SysView.Results: return results
            default: return idle
            }
        }
    }

    // Qt 6.4's Loader refuses bound components, so these stay unbound and reach this file's ids by name.
    // qmllint disable unqualified
    Component {
        id: idle
        SearchIdle {
            title: qsTrId("sys.idle_title")
            text: qsTrId("sys.idle_text")
            buttonName: "sys-start"
            buttonText: qsTrId("sys.measure")
            onStart: tab.sys.start()
        }
    }

    Component {
        id: measuring
        SearchRunning {
            title: qsTrId("sys.measuring")
            ProgressBar {
                objectName: "sys-progress"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 360
                from: 0
                to: 100
                value: tab.sys.barValue
                Accessible.name: qsTrId("sys.measuring")
            }
        }
    }

    Component {
        id: results
        SysResultsScreen { sys: tab.sys }
    }
    // qmllint enable unqualified

    // The question before a system cleaning run: what is deleted for good, what goes to the trash.
    ConfirmDialog {
        request: tab.sys.confirm
        objectName: "sys-confirm"
        name: "sys-confirm"
    }
}
