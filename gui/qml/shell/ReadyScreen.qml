// The scanned tree: the screen of the chosen mode.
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
        sourceComponent: screen.app.mode === Mode.Storage ? storage
                         : screen.app.mode === Mode.Dupes ? dupes : clean
    }

    // Qt 6.4's Loader refuses bound components, so these stay unbound and reach this file's ids by name.
    // qmllint disable unqualified
    Component {
        id: storage
        StorageScreen { app: screen.app }
    }
    Component {
        id: dupes
        DupesScreen { app: screen.app }
    }
    Component {
        id: clean
        CleanScreen { app: screen.app }
    }
    // qmllint enable unqualified
}
