// One folder finding: an identical group (copies, "Compare", "All but one") or a similar pair
// (its similarity, "Compare"), and a row per folder.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Rectangle {
    id: card
    required property DupesView dupes
    required property bool pair
    required property var findingIndex
    required property string title
    required property string badge
    required property string copies
    required property string saves
    required property var compareA
    required property var compareB
    required property double similarity
    required property bool keepEnabled
    required property var rows
    readonly property string tag: (card.pair ? "p-" : "g-") + card.findingIndex

    implicitHeight: column.implicitHeight + 1.5 * Theme.rem
    radius: 0.375 * Theme.rem
    border.width: 1
    border.color: Theme.border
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
            // Dark enough on the card for small text.
            Badge {
                objectName: "badge-" + card.tag
                text: card.badge
                color: card.pair ? Qt.hsla(0.07, 0.85, Theme.dark ? 0.55 : 0.37, 1)
                                 : Qt.hsla(0.0, 0.72, Theme.dark ? 0.66 : 0.46, 1)
            }
            Label {
                visible: !card.pair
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
                objectName: "cmp-" + card.tag
                text: qsTrId("dupes.compare")
                font.pixelSize: 0.875 * Theme.rem
                topPadding: 2
                bottomPadding: 2
                Accessible.name: text + " " + card.title
                onClicked: card.dupes.open_compare(card.compareA, card.compareB, card.similarity)
            }
            PushButton {
                visible: !card.pair
                objectName: "keep-" + card.tag
                text: qsTrId("dupes.keep_one")
                enabled: card.keepEnabled
                font.pixelSize: 0.875 * Theme.rem
                topPadding: 2
                bottomPadding: 2
                Accessible.name: text + " " + card.title
                onClicked: card.dupes.keep_one_folders(card.findingIndex)
            }
        }
        Repeater {
            model: card.rows
            MemberRow {
                required property var modelData
                Layout.fillWidth: true
                dupes: card.dupes
                row: modelData
                prefix: "f"
            }
        }
    }
}
