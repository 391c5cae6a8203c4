// A compact button in a card: a screen reader hears its label with what it acts on, in the order of
// the language ("Show f.bin", "f.bin zeigen"); a name is put in as it is, "$" and all.
import QtQuick
import Qorvane

PushButton {
    // The group's or the copy's name.
    property string subject
    // The accessible name's pattern, "%{name}" standing for the subject.
    property string namePattern

    font.pixelSize: 0.875 * Theme.rem
    // Room around the label, so a long one ("Alle bis auf eine") does not run into the frame.
    leftPadding: 0.625 * Theme.rem
    rightPadding: 0.625 * Theme.rem
    topPadding: 0.25 * Theme.rem
    bottomPadding: 0.25 * Theme.rem
    Accessible.name: namePattern.replace("%{name}", () => subject)
}
