// A mode's screen while its search runs: the title, then what the screen shows of the progress.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    property string title
    default property alias content: column.data

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        spacing: 0.75 * Theme.rem
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: screen.title
            font.pixelSize: 1.125 * Theme.rem
            font.weight: 600
            color: Theme.text
        }
    }
}
