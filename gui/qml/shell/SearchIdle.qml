// A mode's screen before its search: the title, what the search looks for, the button that starts it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    property string title
    property string text
    property alias buttonName: button.objectName
    property alias buttonText: button.text
    signal start
    FocusHome { target: button }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 2 * Theme.rem)
        spacing: Theme.rem
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: screen.title
            font.pixelSize: 1.25 * Theme.rem
            font.weight: 600
            color: Theme.text
        }
        Label {
            Layout.fillWidth: true
            text: screen.text
            color: Theme.muted
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        PrimaryButton {
            id: button
            Layout.alignment: Qt.AlignHCenter
            Accessible.name: text
            onClicked: screen.start()
        }
    }
}
