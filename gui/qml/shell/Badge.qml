// A badge, the label of a copy, a finding or a cleanup rule: text and a 1 px outline in one colour, no
// fill. It keeps its width in a crowded row; the row's other parts shrink first.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Label {
    id: badge
    font.pixelSize: 0.75 * Theme.rem
    leftPadding: 0.375 * Theme.rem
    rightPadding: 0.375 * Theme.rem
    topPadding: 0
    bottomPadding: 0
    Layout.minimumWidth: implicitWidth
    background: Rectangle {
        radius: 0.25 * Theme.rem
        color: "transparent"
        border.width: 1
        border.color: badge.color
    }
}
