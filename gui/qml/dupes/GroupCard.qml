// One identical-file group: its name, copies and savings, "All but one", and a row per copy.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Rectangle {
    id: card
    required property DupesView dupes
    required property var group
    required property string title
    required property string copies
    required property string saves
    required property bool keepEnabled
    required property var rows

    implicitHeight: column.implicitHeight + 1.5 * Theme.rem
    radius: 0.375 * Theme.rem
    border.width: 1
    border.color: Theme.border
    // The cards' own fill, used by nothing else.
    color: Theme.dark ? Qt.lighter(Theme.background, 1.25) : Qt.darker(Theme.background, 1.025)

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
                elide: Text.ElideRight
            }
            Label {
                text: card.copies
                font.pixelSize: 0.875 * Theme.rem
                color: Theme.muted
            }
            Label {
                text: card.saves
                font.pixelSize: 0.875 * Theme.rem
                color: Theme.text
            }
            PushButton {
                objectName: "keep-" + card.group
                text: qsTrId("dupes.keep_one")
                enabled: card.keepEnabled
                font.pixelSize: 0.875 * Theme.rem
                topPadding: 2
                bottomPadding: 2
                Accessible.name: text + " " + card.title
                onClicked: card.dupes.keep_one(card.group)
            }
        }
        Repeater {
            model: card.rows
            MemberRow {
                required property var modelData
                Layout.fillWidth: true
                dupes: card.dupes
                row: modelData
            }
        }
    }
}
