// A dialog's title, as its header.
import QtQuick
import QtQuick.Controls
import Qorvane

Label {
    font.pixelSize: 1.0625 * Theme.rem
    font.weight: Font.DemiBold
    color: Theme.text
    leftPadding: 1.25 * Theme.rem
    topPadding: 1.25 * Theme.rem
    bottomPadding: 0.25 * Theme.rem
}
