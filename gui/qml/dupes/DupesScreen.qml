// The Duplicates mode: the screen of the search state (idle, searching, results, failed).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    required property AppView app
    readonly property DupesView dupes: app.dupes
    objectName: "dupes-screen"

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (screen.dupes.state) {
            case DupesView.Searching: return searching
            case DupesView.Results: return results
            case DupesView.Failed: return failed
            default: return idle
            }
        }
    }

    Component {
        id: idle
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: Theme.rem
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTrId("dupes.idle_title")
                    font.pixelSize: 1.25 * Theme.rem
                    font.weight: 600
                    color: Theme.text
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 540
                    text: qsTrId("dupes.idle_text")
                    color: Theme.muted
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                PrimaryButton {
                    objectName: "dupes-start"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTrId("dupes.search")
                    Accessible.name: text
                    onClicked: screen.dupes.start()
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
                    text: qsTrId("dupes.searching")
                    font.pixelSize: 1.125 * Theme.rem
                    font.weight: 600
                    color: Theme.text
                }
                ProgressBar {
                    objectName: "dupes-progress"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 360
                    implicitHeight: 8
                    from: 0
                    to: 100
                    value: screen.dupes.barValue
                    indeterminate: screen.dupes.barIndeterminate
                    Accessible.name: screen.dupes.phaseText
                }
                Label {
                    objectName: "dupes-phase"
                    Layout.alignment: Qt.AlignHCenter
                    text: screen.dupes.phaseText
                    color: Theme.text
                }
                Label {
                    objectName: "dupes-progress-text"
                    Layout.alignment: Qt.AlignHCenter
                    text: screen.dupes.progressText
                    font.pixelSize: 0.875 * Theme.rem
                    color: Theme.muted
                }
                PushButton {
                    objectName: "dupes-cancel"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTrId("scan.cancel")
                    Accessible.name: text
                    onClicked: screen.dupes.cancel()
                }
            }
        }
    }

    Component {
        id: results
        DupesResults { app: screen.app; dupes: screen.dupes }
    }

    Component {
        id: failed
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 0.75 * Theme.rem
                Label {
                    objectName: "dupes-failed"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: screen.width - 2 * Theme.rem
                    text: screen.dupes.failedText
                    color: Theme.danger
                    wrapMode: Text.Wrap
                }
                PrimaryButton {
                    objectName: "dupes-again"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTrId("dupes.search")
                    Accessible.name: text
                    onClicked: screen.dupes.start()
                }
            }
        }
    }

    TrashDialog {
        request: screen.dupes.confirm
    }
}
