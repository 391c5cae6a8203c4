// A row of a tab's card list: its slice of the card, holding the card's head or one copy. It takes the
// roles that the rows of both tabs have; a tab's delegate adds its own and gives the two parts.
import QtQuick
import Qorvane

CardSlice {
    id: entry
    required property int index
    required property bool head
    required property bool last
    required property var node
    required property bool embedded
    required property bool checked
    required property bool allowed
    required property string lockReason
    required property string path
    required property var fullPath
    required property string title
    required property string copies
    required property string saves
    required property bool keepEnabled
    // What the row shows: the card's head, or one copy.
    property Component headPart
    property Component copyPart

    width: ListView.view.width - 2 * Theme.rem
    opens: head
    closes: last
    gap: head && index > 0 ? 0.75 * Theme.rem : 0
    function takeFocus() { part.item.takeFocus() } // qmllint disable type
    Loader {
        id: part
        width: parent.width
        sourceComponent: entry.head ? entry.headPart : entry.copyPart
    }
}
