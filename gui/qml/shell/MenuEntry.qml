// A menu entry in the theme's colours: a disabled one in the disabled text colour, so it does not
// read as one that can be chosen.
import QtQuick
import QtQuick.Controls
import Qorvane

MenuItem {
    id: entry

    contentItem: Label {
        leftPadding: entry.checkable && entry.indicator ? entry.indicator.width + entry.spacing : 0
        text: entry.text
        font: entry.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: !entry.enabled ? Theme.disabledText : (entry.highlighted ? Theme.roles.highlightedText : Theme.text)
    }
}
