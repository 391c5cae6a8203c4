// Under a tab's list: what the selection frees, clearing it, and the move to the trash.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Rectangle {
    id: footer
    property string text
    property bool disabled: true
    signal clear
    signal trash

    implicitHeight: row.implicitHeight + Theme.rem
    color: "transparent"

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.rem
        anchors.rightMargin: Theme.rem
        anchors.topMargin: 0.5 * Theme.rem
        anchors.bottomMargin: 0.5 * Theme.rem
        spacing: 0.75 * Theme.rem
        Label {
            objectName: "dupes-selection"
            Layout.fillWidth: true
            text: footer.text
            font.pixelSize: 0.875 * Theme.rem
            color: Theme.text
            elide: Text.ElideRight
        }
        Button {
            objectName: "dupes-clear"
            text: qsTrId("dupes.clear")
            enabled: !footer.disabled
            Accessible.name: text
            onClicked: footer.clear()
        }
        Button {
            id: trashButton
            objectName: "dupes-trash"
            text: qsTrId("dupes.trash")
            enabled: !footer.disabled
            Accessible.name: text
            palette.buttonText: "white"
            background: Rectangle {
                implicitHeight: 2 * Theme.rem
                implicitWidth: 6 * Theme.rem
                radius: 6
                opacity: trashButton.enabled ? 1 : 0.45
                color: trashButton.down ? Qt.darker(Theme.dangerFill, 1.15) : Theme.dangerFill
                FocusRing { control: trashButton; outside: true }
            }
            onClicked: footer.trash()
        }
    }
}
