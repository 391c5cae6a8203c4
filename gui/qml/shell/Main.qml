// The main window: toolbar across the top, the phase's screen in the content area below.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

ApplicationWindow {
    id: window

    required property AppView app
    required property Shell shell
    required property bool globalMenu
    // Set by the shell once the first frame is on screen.
    required property bool drawn

    minimumWidth: 760
    minimumHeight: 480
    visible: false
    color: Theme.background
    // Every role bound, so a theme switch reaches the controls that already exist.
    palette.window: Theme.roles.window
    palette.windowText: Theme.roles.windowText
    palette.base: Theme.roles.base
    palette.alternateBase: Theme.roles.alternateBase
    palette.text: Theme.roles.text
    palette.button: Theme.roles.button
    palette.buttonText: Theme.roles.buttonText
    palette.brightText: Theme.roles.brightText
    palette.highlight: Theme.roles.highlight
    palette.highlightedText: Theme.roles.highlightedText
    palette.placeholderText: Theme.roles.placeholderText
    palette.toolTipBase: Theme.roles.toolTipBase
    palette.toolTipText: Theme.roles.toolTipText
    palette.link: Theme.roles.link
    palette.light: Theme.roles.light
    palette.midlight: Theme.roles.midlight
    palette.mid: Theme.roles.mid
    palette.dark: Theme.roles.dark
    palette.shadow: Theme.roles.shadow
    palette.disabled.windowText: Theme.roles.disabledWindowText
    palette.disabled.text: Theme.roles.disabledText
    palette.disabled.buttonText: Theme.roles.disabledButtonText
    palette.disabled.button: Theme.roles.disabledButton
    palette.disabled.highlight: Theme.roles.disabledHighlight

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Toolbar {
            app: window.app
            Layout.fillWidth: true
        }

        Item {
            objectName: "content"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Loader {
                anchors.fill: parent
                sourceComponent: {
                    switch (window.app.phase) {
                    case AppView.Scanning: return scanning
                    case AppView.Ready: return ready
                    case AppView.Failed: return failed
                    default: return start
                    }
                }
            }
        }
    }

    // Above the status line, and above a screen's footer so its buttons stay reachable; in the overlay,
    // so that what a dialog's own action reports is not hidden behind the dialog.
    NotificationArea {
        parent: Overlay.overlay
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.rem
        anchors.bottomMargin: Math.max(2.5 * Theme.rem, FooterSpace.height + 0.75 * Theme.rem)
        z: 1000
        onHeightChanged: FooterSpace.notes = height
    }

    GlyphWarmup { window: window }
    FocusGuard { window: window }

    // Qt 6.4's Loader refuses bound components, so these stay unbound and reach this file's ids by name.
    // qmllint disable unqualified
    Component { id: start; StartScreen { app: window.app } }
    Component { id: scanning; ScanningScreen { app: window.app } }
    Component { id: failed; FailedScreen { app: window.app } }
    Component {
        id: ready
        ReadyScreen {
            app: window.app
            premade: window.premade
            premadeSource: window.premadeSource
            onPremadeTaken: window.premade = null
        }
    }
    // qmllint enable unqualified

    // The screen the ready phase opens with, made while a scan runs (after the first frame), so that the
    // scan's end only hands the tree over. Hidden and out of the scene until the ready screen takes it:
    // nothing draws it, takes the focus in it or reads it to a screen reader. A var keeps it from the
    // collector; the shelf owns it.
    property var premade: null
    property string premadeSource
    Item { id: shelf; visible: false }
    function premake() {
        const source = window.app.nextScreen.toString() // qmllint disable type
        if (source === "" || (window.premade && window.premadeSource === source)) return
        window.dropPremade()
        const component = Qt.createComponent(source)
        if (component.status !== Component.Ready) return
        const made = component.createObject(shelf, { app: window.app, visible: false })
        if (!made) return
        made.parent = null
        window.premadeSource = source
        window.premade = made
    }
    function dropPremade() {
        if (!window.premade) return
        window.premade.destroy()
        window.premade = null
    }
    // On the loop's next turn, so that the scanning screen is not held up by it.
    Timer { id: premakeSoon; interval: 0; onTriggered: window.premake() }
    onDrawnChanged: if (window.drawn && window.app.phase === AppView.Scanning) window.premake()
    Connections {
        target: window.app
        function onPhaseChanged() {
            if (window.app.phase === AppView.Scanning) {
                if (window.drawn) premakeSoon.restart()
            } else if (window.app.phase !== AppView.Ready) {
                window.dropPremade()
            }
        }
    }

    // The desktop's chooser opens from C++ where the portal has one; this one otherwise.
    ChooserDialog { host: window.shell.chooser }

    // The application menu, only where the desktop shows a global one: elsewhere the platform has no
    // menu bar to hand it to. Loaded by its address, so that its module loads only then.
    Loader {
        active: window.globalMenu
        Component.onCompleted: setSource("GlobalMenu.qml", { window: window, shell: window.shell })
    }
}
