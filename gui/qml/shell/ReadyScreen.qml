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

    // A screen made ahead while the scan ran, and its source: taken instead of loading the same source.
    property var premade: null
    property string premadeSource
    signal premadeTaken
    // The one taken, shown in the loader's place until the mode changes; this screen destroys it.
    property var taken: null
    function dropTaken() {
        if (!screen.taken) return
        screen.taken.visible = false
        screen.taken.parent = null
        screen.taken.destroy()
        screen.taken = null
    }

    // Loaded again only when the mode changes, and never after the ready phase has gone.
    property string loaded
    function load() {
        const source = screen.app.screen.toString() // qmllint disable type
        if (source === "" || source === screen.loaded) return
        screen.loaded = source
        screen.dropTaken()
        if (screen.premade && screen.premadeSource === source) {
            const item = screen.premade
            screen.taken = item
            screen.premadeTaken()
            item.parent = screen
            item.anchors.fill = screen
            item.visible = true
            return
        }
        loader.setSource(source, { app: screen.app })
    }
    // The loader of phases takes this screen out of the scene before it goes.
    onParentChanged: if (!screen.parent) screen.dropTaken()
    Connections {
        target: screen.app
        function onScreenChanged() { screen.load() }
    }
    Component.onCompleted: load()
}
