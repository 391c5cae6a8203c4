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

        // An alert, so a screen reader says it when the screen comes; the button below repeats it. A
        // label keeps the role of static text whatever it is given, so the alert is the item around it.
        Item {
            objectName: "failed-alert"
            Layout.fillWidth: true
            implicitHeight: reason.implicitHeight
            Accessible.role: Accessible.AlertMessage
            Accessible.name: reason.text
            Label {
                id: reason
                objectName: "failed-text"
                width: parent.width
                text: screen.app.failedText
                color: Theme.danger
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
        ChooseButton {
            app: screen.app
            Accessible.description: screen.app.failedText
        }
    }
}
