// "Show software-only groups", "Unlock embedded copies" and, while unlocked, the warning.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

RowLayout {
    id: filters
    required property DupesView dupes
    spacing: Theme.rem

    OutlinedCheckBox {
        objectName: "show-software"
        text: qsTrId("dupes.show_software")
        checked: filters.dupes.showSoftware
        Accessible.name: text
        onToggled: filters.dupes.set_show_software(checked)
    }
    OutlinedCheckBox {
        objectName: "unlock-embedded"
        text: qsTrId("dupes.unlock")
        checked: filters.dupes.unlockEmbedded
        Accessible.name: text
        onToggled: filters.dupes.set_unlock_embedded(checked)
    }
    Label {
        objectName: "unlock-warning"
        visible: filters.dupes.unlockEmbedded
        text: qsTrId("dupes.unlock_warning")
        font.pixelSize: 0.875 * Theme.rem
        color: Theme.danger
    }
}
