// The scanned tree: the screen of the chosen mode.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    required property AppView app
    objectName: "ready-screen"

    // The current mode's own screen, as the table of modes names it; it takes the root view.
    Loader {
        id: loader
        anchors.fill: parent
    }

    // Loaded again only when the mode changes, and never after the ready phase has gone.
    property string loaded
    function load() {
        const source = screen.app.screen.toString() // qmllint disable type
        if (source === "" || source === screen.loaded) return
        screen.loaded = source
        loader.setSource(source, { app: screen.app })
    }
    Connections {
        target: screen.app
        function onScreenChanged() { screen.load() }
    }
    Component.onCompleted: load()
}
