// The band above a screen's list: its content padded at the sides by `inset` and by 0.75 rem above
// and below, a rule along its bottom.
import QtQuick
import QtQuick.Layouts
import Qorvane

Item {
    id: band
    // Inside a list its margins stand in for the padding: 0 there.
    property real inset: Theme.rem
    property alias spacing: column.spacing
    default property alias content: column.data

    implicitHeight: column.implicitHeight + 1.5 * Theme.rem

    ColumnLayout {
        id: column
        x: band.inset
        y: 0.75 * Theme.rem
        width: band.width - 2 * band.inset
        spacing: 0.5 * Theme.rem
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }
}
