// A card's head: its title, then the details and buttons beside it while both fit on one line, else
// on a line of their own below it, so a narrow window does not cut the title down to a few letters.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

GridLayout {
    id: head
    property string title
    default property alias details: row.data
    readonly property bool narrow: titleLabel.implicitWidth + head.columnSpacing + row.implicitWidth > head.width
    columns: narrow ? 1 : 2
    columnSpacing: 0.75 * Theme.rem
    rowSpacing: 0.25 * Theme.rem

    Label {
        id: titleLabel
        Layout.fillWidth: true
        text: head.title
        font.weight: 600
        color: Theme.text
        elide: Text.ElideMiddle
    }
    RowLayout {
        id: row
        Layout.alignment: head.narrow ? Qt.AlignLeft : Qt.AlignRight
        spacing: 0.75 * Theme.rem
    }
}
