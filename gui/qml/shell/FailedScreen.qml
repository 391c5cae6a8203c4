// The scan could not start or its worker crashed: the reason and a way to choose another folder.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    required property AppView app
    objectName: "failed-screen"
    FocusHome { target: screen }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.rem, 720)
        spacing: Theme.rem

        Label {
            objectName: "failed-text"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            text: screen.app.failedText
            color: Theme.danger
            // An alert, so a screen reader says it when the screen comes; the button below repeats it.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        ChooseButton {
            app: screen.app
            Accessible.description: screen.app.failedText
        }
    }
}
