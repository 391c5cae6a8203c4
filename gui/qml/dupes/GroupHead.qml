// The head of an identical-file group's card: its name, copies and savings, "All but one".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

CardTitle {
    id: card
    required property DupesView dupes
    property var group
    property string copies
    property string saves
    property bool keepEnabled

    function takeFocus() { keep.forceActiveFocus(Qt.TabFocusReason) }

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
        id: keep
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
