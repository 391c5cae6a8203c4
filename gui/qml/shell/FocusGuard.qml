// Keeps the keyboard focus on a control. When it falls to the window itself or to an item that is no
// control (the control that had it went, was disabled, or its screen was replaced), it goes to the
// newest home on show (FocusHome), else to the first control of the window. Parked there because no
// home could take it (a list disabled during a trash run), it moves on when a home is offered. A focus
// ring shows on the new control when the lost one showed one, and on any control the focus comes to
// while the keyboard is in use (a menu or dialog closed by a key gives the focus back without one).
import QtQuick
import Qorvane

QtObject {
    id: guard

    required property Window window
    property bool keyboard: false
    // The control the focus was parked on; null once it moved.
    property Item parked: null

    function inPopup(item) {
        for (let it = item; it; it = it.parent)
            if (String(it).startsWith("QQuickPopupItem")) return true
        return false
    }
    function lost() {
        const f = window.activeFocusItem
        if (!f || f === window.contentItem) return true
        return !f.activeFocusOnTab && !inPopup(f)
    }
    function reason() { return keyboard || InputKind.keyboard ? Qt.TabFocusReason : Qt.OtherFocusReason }
    function toHome() {
        const homes = FocusHomes.homes
        for (let i = homes.length - 1; i >= 0; --i) {
            const h = homes[i]
            if (!h.shown() || h.target.Window.window !== window) continue
            if (!h.focus(reason())) continue
            if (h.last) parked = window.activeFocusItem
            return true
        }
        return false
    }
    function restore() {
        if (!lost() || toHome()) return
        const first = window.contentItem.nextItemInFocusChain(true)
        if (!first || first === window.contentItem) return
        first.forceActiveFocus(reason())
        parked = first
    }
    function unpark() {
        if (parked && window.activeFocusItem === parked) toHome()
    }

    readonly property Connections watch: Connections {
        target: guard.window
        function onActiveFocusItemChanged() {
            const f = guard.window.activeFocusItem
            if (f !== guard.parked) guard.parked = null
            if (!guard.lost()) {
                if (InputKind.keyboard && f.visualFocus === false) f.focusReason = Qt.TabFocusReason
                guard.keyboard = f.visualFocus ?? false
                return
            }
            Qt.callLater(guard.restore)
        }
    }
    readonly property Connections offers: Connections {
        target: FocusHomes
        function onOffered() { if (guard.parked) Qt.callLater(guard.unpark) } // qmllint disable type
    }
    Component.onCompleted: Qt.callLater(guard.restore) // qmllint disable type
}
