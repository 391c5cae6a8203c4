// The frame of a card, and of a notification or the chart's tooltip: rounded corners and a 1 px
// outline around the card fill, or around the raised fill where the frame floats above the window.
import QtQuick
import Qorvane

Rectangle {
    radius: 0.375 * Theme.rem
    border.width: 1
    border.color: Theme.border
    color: Theme.card
}
