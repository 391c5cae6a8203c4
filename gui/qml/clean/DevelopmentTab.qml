// The Development tab: the screen of the search state (idle, searching, results, failed).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: tab
    required property AppView app
    readonly property DevView dev: DevView
    objectName: "dev-tab"

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (tab.dev.state) {
            case DevView.Searching: return searching
            case DevView.Results: return results
            case DevView.Failed: return failed
            default: return idle
            }
        }
    }

    // Qt 6.4's Loader refuses bound components, so these stay unbound and reach this file's ids by name.
    // qmllint disable unqualified
    Component {
        id: idle
        SearchIdle {
            title: qsTrId("clean.idle_title")
            text: qsTrId("clean.idle_text")
            buttonName: "clean-start"
            buttonText: qsTrId("clean.search")
            onStart: tab.dev.start()
        }
    }

    Component {
        id: searching
        SearchRunning {
            title: qsTrId("clean.searching")
            Label {
                objectName: "clean-progress"
                Layout.alignment: Qt.AlignHCenter
                text: tab.dev.progressText
                font.pixelSize: 0.875 * Theme.rem
                color: Theme.muted
            }
        }
    }

    Component {
        id: results
        DevResults { dev: tab.dev }
    }

    Component {
        id: failed
        SearchFailed {
            text: tab.dev.failedText
            textName: "clean-failed"
            buttonName: "clean-again"
            buttonText: qsTrId("clean.search")
            onRetry: tab.dev.start()
        }
    }
    // qmllint enable unqualified
}
