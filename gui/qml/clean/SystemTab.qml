// The System tab of the Clean up mode: the idle screen, the measuring screen or the results.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: tab
    required property AppView app
    readonly property SysView sys: app.sys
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

    Component {
        id: idle
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(560, parent.width - 2 * Theme.rem)
                spacing: Theme.rem
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTrId("sys.idle_title")
                    font.pixelSize: 1.25 * Theme.rem
                    font.weight: 600
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTrId("sys.idle_text")
                    color: Theme.muted
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                PrimaryButton {
                    objectName: "sys-start"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTrId("sys.measure")
                    Accessible.name: text
                    onClicked: tab.sys.start()
                }
            }
        }
    }

    Component {
        id: measuring
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 0.75 * Theme.rem
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTrId("sys.measuring")
                    font.pixelSize: 1.125 * Theme.rem
                    font.weight: 600
                    color: Theme.text
                }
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
    }

    Component {
        id: results
        SysResultsScreen { sys: tab.sys }
    }

    // The question before a system cleaning run: what is deleted for good, what goes to the trash.
    ConfirmDialog {
        request: tab.sys.confirm
        objectName: "sys-confirm"
        name: "sys-confirm"
    }
}
