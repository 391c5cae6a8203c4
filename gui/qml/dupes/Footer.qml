// Under a tab's list: what the selection frees, clearing it, and the move to the trash.
import QtQuick
import QtQuick.Layouts
import Qorvane

ScreenFooter {
    id: footer
    property bool disabled: true
    // Takes the focus when a button is disabled under it (a trash run starts), so the keyboard is
    // not left without a focus.
    property Item fallback: null
    signal clear
    signal trash

    property bool hadFocus: false
    readonly property Connections focusWatch: Connections {
        target: footer.Window.window
        function onActiveFocusItemChanged() {
            const window = footer.Window.window
            const focused = window.activeFocusItem
            let inside = false, dialog = false
            for (let it = focused; it; it = it.parent) {
                inside = inside || it === footer
                dialog = dialog || String(it).startsWith("QQuickPopupItem")
            }
            if (inside) footer.hadFocus = true
            // The confirmation took it for a while; it comes back to the window's root.
            if (inside || dialog) return
            // Fell back to a scope around the footer: nobody chose another control.
            let around = !focused
            for (let it = footer; it && !around; it = it.parent) around = it === focused
            const lost = footer.hadFocus && around
            footer.hadFocus = false
            if (lost && footer.fallback) Qt.callLater(() => footer.fallback.forceActiveFocus(Qt.TabFocusReason))
        }
    }

    objectName: "dupes-footer"
    textName: "dupes-selection"

    OutlineButton {
        objectName: "dupes-clear"
        text: qsTrId("dupes.clear")
        font.pixelSize: 0.875 * Theme.rem
        Layout.preferredHeight: trashButton.implicitHeight
        enabled: !footer.disabled
        onClicked: footer.clear()
    }
    DangerButton {
        id: trashButton
        objectName: "dupes-trash"
        text: qsTrId("dupes.trash")
        enabled: !footer.disabled
        onClicked: footer.trash()
    }
}
