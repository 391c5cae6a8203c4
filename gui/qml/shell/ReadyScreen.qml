// The scanned tree: the screen of the chosen mode. The Duplicates and Clean up screens take their
// place here as they land; until then the scan's totals stand in for them.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    required property AppView app
    objectName: "ready-screen"

    Loader {
        anchors.fill: parent
        sourceComponent: screen.app.mode === AppView.Storage ? storage : other
    }

    Component {
        id: storage
        StorageScreen { app: screen.app }
    }
    Component {
        id: other
        Item {
            Label {
                objectName: "ready-summary"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 2 * Theme.rem)
                text: screen.app.summary
                color: Theme.muted
                font.pixelSize: 0.875 * Theme.rem
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
