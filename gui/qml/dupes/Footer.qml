// Under a tab's list: what the selection frees, clearing it, and the move to the trash.
import QtQuick
import QtQuick.Layouts
import Qorvane

ScreenFooter {
    id: footer
    property bool disabled: true
    signal clear
    signal trash

    objectName: "dupes-footer"
    textName: "dupes-selection"

    OutlineButton {
        objectName: "dupes-clear"
        text: qsTrId("dupes.clear")
        font.pixelSize: 0.875 * Theme.rem
        Layout.preferredHeight: trashButton.implicitHeight
        enabled: !footer.disabled
        onClicked: footer.clear()
    }
    DangerButton {
        id: trashButton
        objectName: "dupes-trash"
        text: qsTrId("dupes.trash")
        enabled: !footer.disabled
        onClicked: footer.trash()
    }
}
