// While a full scan runs: what is scanned, an activity bar, the counters so far, and cancel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    required property AppView app
    objectName: "scanning-screen"
    FocusHome { target: screen }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.rem, 720)
        spacing: 0.75 * Theme.rem

        Label {
            objectName: "scan-title"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            text: screen.app.scanTitle
            font.pixelSize: 1.125 * Theme.rem
            color: Theme.text
            elide: Text.ElideMiddle
            horizontalAlignment: Text.AlignHCenter
        }
        ProgressBar {
            objectName: "scan-progress"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 360
            from: 0
            to: 1
            value: 0
            // No total is known: the bar shows activity, not a fraction.
            indeterminate: true
            // Busy and named by what runs; the counters below change on every tick, and a description
            // bound to them would be read out again at each one.
            Accessible.name: screen.app.scanTitle
        }
        Label {
            objectName: "scan-counters"
            Layout.alignment: Qt.AlignHCenter
            text: screen.app.scanCounters
            color: Theme.muted
        }
        PushButton {
            objectName: "cancel"
            Layout.alignment: Qt.AlignHCenter
            text: qsTrId("scan.cancel")
            leftPadding: 1.25 * Theme.rem
            rightPadding: 1.25 * Theme.rem
            topPadding: 0.4 * Theme.rem
            bottomPadding: 0.4 * Theme.rem
            onClicked: screen.app.cancel_scan()
        }
    }
}
