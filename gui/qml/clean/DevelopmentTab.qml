// The Development tab: the screen of the search state (idle, searching, results, failed).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: tab
    required property AppView app
    readonly property CleanView clean: app.clean
    objectName: "dev-tab"

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (tab.clean.state) {
            case CleanView.Searching: return searching
            case CleanView.Results: return results
            case CleanView.Failed: return failed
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
                    text: qsTrId("clean.idle_title")
                    font.pixelSize: 1.25 * Theme.rem
                    font.weight: 600
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTrId("clean.idle_text")
                    color: Theme.muted
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                PrimaryButton {
                    objectName: "clean-start"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTrId("clean.search")
                    Accessible.name: text
                    onClicked: tab.clean.start()
                }
            }
        }
    }

    Component {
        id: searching
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 0.75 * Theme.rem
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTrId("clean.searching")
                    font.pixelSize: 1.125 * Theme.rem
                    font.weight: 600
                    color: Theme.text
                }
                Label {
                    objectName: "clean-progress"
                    Layout.alignment: Qt.AlignHCenter
                    text: tab.clean.progressText
                    font.pixelSize: 0.875 * Theme.rem
                    color: Theme.muted
                }
            }
        }
    }

    Component {
        id: results
        DevResults { clean: tab.clean }
    }

    Component {
        id: failed
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 0.75 * Theme.rem
                Label {
                    objectName: "clean-failed"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: tab.width - 2 * Theme.rem
                    text: tab.clean.failedText
                    color: Theme.danger
                    wrapMode: Text.Wrap
                }
                PrimaryButton {
                    objectName: "clean-again"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTrId("clean.search")
                    Accessible.name: text
                    onClicked: tab.clean.start()
                }
            }
        }
    }
}
