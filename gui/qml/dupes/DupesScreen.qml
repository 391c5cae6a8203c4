// The Duplicates mode: the screen of the search state (idle, searching, results, failed).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    required property AppView app
    readonly property DupesView dupes: DupesView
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

    // Qt 6.4's Loader refuses bound components, so these stay unbound and reach this file's ids by name.
    // qmllint disable unqualified
    Component {
        id: idle
        SearchIdle {
            title: qsTrId("dupes.idle_title")
            text: qsTrId("dupes.idle_text")
            buttonName: "dupes-start"
            buttonText: qsTrId("dupes.search")
            onStart: screen.dupes.start()
        }
    }

    Component {
        id: searching
        SearchRunning {
            title: qsTrId("dupes.searching")
            focusTarget: cancel
            ProgressBar {
                objectName: "dupes-progress"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 360
                implicitHeight: 8
                from: 0
                to: 100
                value: screen.dupes.barValue
                indeterminate: screen.dupes.barIndeterminate
                // Named by the step the search is in; a bar with a fraction says its own progress, in tenths.
                // The counters and the clock beside it change too often to be its description.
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
                id: cancel
                objectName: "dupes-cancel"
                Layout.alignment: Qt.AlignHCenter
                text: qsTrId("scan.cancel")
                Accessible.name: text
                onClicked: screen.dupes.cancel()
            }
        }
    }

    Component {
        id: results
        DupesResults { dupes: screen.dupes }
    }

    Component {
        id: failed
        SearchFailed {
            text: screen.dupes.failedText
            textName: "dupes-failed"
            buttonName: "dupes-again"
            buttonText: qsTrId("dupes.search")
            onRetry: screen.dupes.start()
        }
    }
    // qmllint enable unqualified

    TrashDialog {
        request: screen.dupes.confirm
    }
}
