// One row's slice of a card that spans several rows of a list: the head's slice opens the card below
// the gap to the card before, the last row's closes it, and the rows between draw its sides. So a card
// of any number of copies is drawn by the rows in view alone.
import QtQuick
import Qorvane

Item {
    id: slice
    property bool opens: false
    property bool closes: false
    property real gap: 0
    default property alias content: inner.data
    readonly property real pad: 0.75 * Theme.rem
    readonly property real inner_top: gap + (opens ? pad : 0.25 * Theme.rem)

    implicitHeight: inner_top + inner.implicitHeight + (closes ? pad : 0)

    Item {
        y: slice.gap
        width: parent.width
        height: parent.height - slice.gap
        clip: true
        CardFrame {
            readonly property real hidden: radius + 1
            y: slice.opens ? 0 : -hidden
            width: parent.width
            height: parent.height + (slice.opens ? 0 : hidden) + (slice.closes ? 0 : hidden)
        }
    }
    Item {
        id: inner
        x: slice.pad
        y: slice.inner_top
        width: parent.width - 2 * slice.pad
        implicitHeight: childrenRect.height
        height: implicitHeight
    }
}
