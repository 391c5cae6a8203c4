// A modal dialog in the theme's colours: the window dimmed behind it, a raised frame with rounded
// corners around it.
import QtQuick
import QtQuick.Controls
import Qorvane

Dialog {
    id: dialog
    // What covers the window; a dialog that opens over another one dims less.
    property color shade: Theme.dim

    modal: true
    padding: 1.25 * Theme.rem

    // Escape or Cancel gives the focus back to the control that opened the dialog, before the dialog
    // lets go of it: else it falls to the window and a list or the guard places it somewhere else.
    property Item opener: null
    onAboutToShow: opener = parent && parent.Window.window ? parent.Window.window.activeFocusItem : null
    onRejected: {
        if (opener && opener.visible && opener.enabled)
            opener.forceActiveFocus(InputKind.keyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
        opener = null
    }

    // The popup makes its overlay from this component in its own context: unbound.
    // qmllint disable unqualified
    Overlay.modal: Rectangle {
        color: dialog.shade
    }
    // qmllint enable unqualified

    background: Rectangle {
        radius: 8
        color: Theme.raised
        border.width: 1
        border.color: Theme.border
    }
}
