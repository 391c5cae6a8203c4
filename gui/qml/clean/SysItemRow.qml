// One measured item: its checkbox, label and "~/" path, the badge, the size and "Show".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

RowLayout {
    id: item
    required property SysView sys
    required property var row
    required property color warning

    spacing: 0.75 * Theme.rem
    Layout.topMargin: 0.125 * Theme.rem
    Layout.bottomMargin: 0.125 * Theme.rem

    OutlinedCheckBox {
        objectName: "sys-item-" + item.row.id
        checked: item.row.checked
        enabled: item.row.enabled
        Accessible.name: item.row.label
        onClicked: item.sys.toggle_item(item.row.id, !checked)
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        spacing: 0
        // Under a card titled the same (the trash), the path alone: no "Trash" under "Trash".
        Label {
            visible: !item.row.titled || item.row.pathLine === ""
            Layout.fillWidth: true
            text: item.row.label
            font.pixelSize: 0.875 * Theme.rem
            color: Theme.text
            elide: Text.ElideRight
        }
        Label {
            visible: item.row.pathLine !== ""
            Layout.fillWidth: true
            text: item.row.pathLine
            font.pixelSize: item.row.titled ? 0.875 * Theme.rem : 0.75 * Theme.rem
            color: item.row.titled ? Theme.text : Theme.muted
            elide: Text.ElideMiddle
        }
    }
    Label {
        objectName: "sys-badge-" + item.row.id
        visible: item.row.badge !== ""
        text: item.row.badge
        font.pixelSize: 0.75 * Theme.rem
        color: item.warning
    }
    Label {
        Layout.preferredWidth: 90
        text: item.row.size
        font.pixelSize: 0.875 * Theme.rem
        color: Theme.text
        horizontalAlignment: Text.AlignRight
    }
    PushButton {
        objectName: "sys-show-" + item.row.id
        visible: item.row.reveal
        text: qsTrId("dupes.reveal")
        font.pixelSize: 0.75 * Theme.rem
        topPadding: 1
        bottomPadding: 1
        Accessible.name: qsTrId("dupes.reveal_named").replace("%{name}", () => item.row.label)
        onClicked: item.sys.reveal_item(item.row.id)
    }
}
