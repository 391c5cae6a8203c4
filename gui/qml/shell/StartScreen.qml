// Before the first scan and after a cancelled one: the question, a line of help, the folder button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    required property AppView app
    objectName: "start-screen"
    FocusHome { target: screen }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.rem, 460)
        spacing: Theme.rem

        Label {
            objectName: "start-headline"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            text: qsTrId("start.headline")
            font.pixelSize: 1.5 * Theme.rem
            color: Theme.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            objectName: "start-text"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(implicitWidth, 460)
            Layout.maximumWidth: parent.width
            text: qsTrId("start.text")
            color: Theme.muted
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        ChooseButton { app: screen.app }
    }
}
