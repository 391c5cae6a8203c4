// A menu entry in the theme's colours: a disabled one in the disabled text colour, so it does not
// read as one that can be chosen.
import QtQuick
import QtQuick.Controls
import Qorvane

MenuItem {
    id: entry

    // Qt's own Press leaves the entry untriggered; a click triggers it and closes the menu.
    Accessible.onPressAction: if (entry.enabled) entry.clicked()

    contentItem: Label {
        leftPadding: entry.checkable && entry.indicator ? entry.indicator.width + entry.spacing : 0
        text: entry.text
        font: entry.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: !entry.enabled ? Theme.disabledText : (entry.highlighted ? Theme.roles.highlightedText : Theme.text)
    }
}
