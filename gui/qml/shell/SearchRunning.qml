// A mode's screen while its search runs: the title, then what the screen shows of the progress. The
// focus goes to its cancel button, or to the title where it has none, so it comes back to the results
// when they replace this screen instead of staying wherever it fell meanwhile.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    property string title
    default property alias content: column.data
    // The control the focus goes to; the title when it is unset.
    property Item focusTarget: null

    FocusHome { target: screen.focusTarget ?? title }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        spacing: 0.75 * Theme.rem
        Label {
            id: title
            Layout.alignment: Qt.AlignHCenter
            text: screen.title
            font.pixelSize: 1.125 * Theme.rem
            font.weight: 600
            color: Theme.text
            // Holds the focus while nothing here can be pressed, and reads the title out.
            activeFocusOnTab: screen.focusTarget === null
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
