// "Show software-only groups", "Unlock embedded copies" and, while unlocked, the warning. They wrap
// within the width of the row they sit in, so the warning stays readable at the window's minimum size.
import QtQuick
import QtQuick.Controls
import Qorvane

Flow {
    id: filters
    required property DupesView dupes
    readonly property real lineWidth: software.implicitWidth + spacing + unlock.implicitWidth
                                      + (warning.visible ? spacing + warning.implicitWidth : 0)
    width: parent ? Math.min(lineWidth, parent.width) : lineWidth
    spacing: Theme.rem

    OutlinedCheckBox {
        id: software
        objectName: "show-software"
        text: qsTrId("dupes.show_software")
        checked: filters.dupes.showSoftware
        Accessible.name: text
        onClicked: filters.dupes.set_show_software(!checked)
    }
    OutlinedCheckBox {
        id: unlock
        objectName: "unlock-embedded"
        text: qsTrId("dupes.unlock")
        checked: filters.dupes.unlockEmbedded
        Accessible.name: text
        onClicked: filters.dupes.set_unlock_embedded(!checked)
    }
    Label {
        id: warning
        objectName: "unlock-warning"
        visible: filters.dupes.unlockEmbedded
        width: Math.min(implicitWidth, filters.width)
        height: Math.max(implicitHeight, unlock.height)
        verticalAlignment: Text.AlignVCenter
        text: qsTrId("dupes.unlock_warning")
        font.pixelSize: 0.875 * Theme.rem
        color: Theme.danger
        wrapMode: Text.Wrap
    }
}
