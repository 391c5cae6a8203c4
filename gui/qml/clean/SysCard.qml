// One category of measured items: its checkbox, title, hint and total, then a row per item and,
// in a long card, one row summing the small ones.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

CardFrame {
    id: box
    required property SysView sys
    required property var card
    required property color warning
    // While the list takes a card's row away, its delegate lives on a moment without one: every read
    // below allows for that.
    readonly property bool hasSmall: card?.small?.shown ?? false

    objectName: "sys-card-" + (card?.name ?? "")
    implicitHeight: column.implicitHeight + 1.5 * Theme.rem

    ColumnLayout {
        id: column
        x: 0.75 * Theme.rem
        y: 0.75 * Theme.rem
        width: parent.width - 1.5 * Theme.rem
        spacing: 0.25 * Theme.rem

        RowLayout {
            Layout.fillWidth: true
            spacing: 0.75 * Theme.rem
            OutlinedCheckBox {
                objectName: "sys-cat-" + (box.card?.name ?? "")
                // Partly ticked while some of its items are; a click then ticks them all.
                checkState: box.card?.checked ? Qt.Checked : box.card?.mixed ? Qt.PartiallyChecked : Qt.Unchecked
                enabled: box.card?.enabled ?? false
                Accessible.name: box.card?.title ?? ""
                // The handler sets the selection; the box follows the state the view reports.
                onClicked: box.sys.toggle_card(box.card.name, !checked)
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    text: box.card?.title ?? ""
                    font.weight: 600
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: box.card?.hint ?? ""
                    font.pixelSize: 0.75 * Theme.rem
                    color: Theme.muted
                    wrapMode: Text.Wrap
                }
            }
            Label {
                text: box.card?.total ?? ""
                font.weight: 600
                color: Theme.text
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            spacing: 0.25 * Theme.rem
            Repeater {
                model: box.card?.rows ?? null
                delegate: SysItemRow {
                    required property var model
                    Layout.fillWidth: true
                    sys: box.sys
                    row: model
                    warning: box.warning
                }
            }
            RowLayout {
                visible: box.hasSmall
                Layout.fillWidth: true
                Layout.topMargin: 0.125 * Theme.rem
                Layout.bottomMargin: 0.125 * Theme.rem
                spacing: 0.75 * Theme.rem
                OutlinedCheckBox {
                    objectName: "sys-small-" + (box.card?.name ?? "")
                    checked: box.card?.small?.checked ?? false
                    enabled: box.card?.small?.enabled ?? false
                    Accessible.name: box.hasSmall ? box.card.small.text : ""
                    onClicked: box.sys.toggle_small(box.card.name, !checked)
                }
                Label {
                    Layout.fillWidth: true
                    text: box.hasSmall ? box.card.small.text : ""
                    font.pixelSize: 0.875 * Theme.rem
                    color: Theme.muted
                    elide: Text.ElideRight
                }
                Label {
                    Layout.preferredWidth: 90
                    text: box.hasSmall ? box.card.small.size : ""
                    font.pixelSize: 0.875 * Theme.rem
                    color: Theme.text
                    horizontalAlignment: Text.AlignRight
                }
            }
        }
    }
}
