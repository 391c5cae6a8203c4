// The first line of a results band: what was found and what it frees, wrapping in a narrow window.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Label {
    Layout.fillWidth: true
    font.weight: 600
    color: Theme.text
    wrapMode: Text.Wrap
}
