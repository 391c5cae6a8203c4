// A compact button in a card: a screen reader hears its label and then what it acts on.
import QtQuick
import Qorvane

PushButton {
    // The group's or the copy's name.
    property string subject

    font.pixelSize: 0.875 * Theme.rem
    topPadding: 2
    bottomPadding: 2
    Accessible.name: text + " " + subject
}
