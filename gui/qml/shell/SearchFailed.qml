// A mode's screen after its search failed: the reason, and the button that searches again.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    property alias text: reason.text
    property alias textName: reason.objectName
    property alias buttonName: button.objectName
    property alias buttonText: button.text
    signal retry
    FocusHome { target: button }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 0.75 * Theme.rem
        Label {
            id: reason
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: screen.width - 2 * Theme.rem
            color: Theme.danger
            wrapMode: Text.Wrap
        }
        PrimaryButton {
            id: button
            Layout.alignment: Qt.AlignHCenter
            Accessible.name: text
            onClicked: screen.retry()
        }
    }
}
