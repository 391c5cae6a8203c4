// A figure beside a card's title (its copies, what removing them saves): small, and muted unless it
// is the figure that counts.
import QtQuick
import QtQuick.Controls
import Qorvane

Label {
    font.pixelSize: 0.875 * Theme.rem
    color: Theme.muted
}
