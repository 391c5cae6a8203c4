// One result group: its title, the project's last change, its total, and a row per finding.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

CardFrame {
    id: card
    required property DevView dev
    // For the list's focus keeper, which follows rows by their index.
    required property int index
    required property int kind
    required property string title
    required property string changed
    required property string size
    required property var rows
    // The list's one Tab stop, which the rows' controls follow.
    property ListTabStop tabStop: null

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
            Label {
                Layout.fillWidth: true
                text: card.title
                font.weight: 600
                color: Theme.text
                elide: Text.ElideMiddle
            }
            Label {
                visible: card.changed.length > 0
                text: card.changed
                font.pixelSize: 0.875 * Theme.rem
                color: Theme.muted
            }
            Label {
                text: card.size
                font.pixelSize: 0.875 * Theme.rem
                color: Theme.text
            }
        }
        Repeater {
            model: card.rows
            DevRow {
                required property var modelData
                Layout.fillWidth: true
                dev: card.dev
                row: modelData
                tabStop: card.tabStop
            }
        }
    }
}
