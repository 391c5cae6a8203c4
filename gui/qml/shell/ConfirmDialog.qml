// The question before something is deleted or moved to the trash: a title, paragraphs of text,
// Cancel and the action. Cancel has the keyboard focus, so Enter answers Cancel; the action needs a
// deliberate click, or Tab and then Space or Enter. Its parts are named after `name`: "<name>-title",
// "-body", "-cancel" and "-ok". The view's `request` asks; the answer goes back to it as accept or
// reject, nothing else.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

ModalDialog {
    id: dialog

    required property Confirmation request
    required property string name
    property string body
    property string okText
    property string cancelText
    property real preferredWidth: 460

    // Shows one question; OK emits accepted, Cancel and Escape rejected.
    function ask(title, body, ok, cancel) {
        dialog.title = title
        dialog.body = body
        dialog.okText = ok
        dialog.cancelText = cancel
        dialog.open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(preferredWidth, parent ? parent.width - 2 * Theme.rem : preferredWidth)
    closePolicy: Popup.CloseOnEscape
    topPadding: 0.5 * Theme.rem

    header: DialogTitle {
        objectName: dialog.name + "-title"
        text: dialog.title
        wrapMode: Text.Wrap
        rightPadding: 1.25 * Theme.rem
    }

    contentItem: Label {
        objectName: dialog.name + "-body"
        text: dialog.body
        wrapMode: Text.Wrap
        lineHeight: 1.15
        font.pixelSize: 0.875 * Theme.rem
        color: Theme.muted
    }

    footer: DialogButtons {
        OutlineButton {
            id: cancel
            objectName: dialog.name + "-cancel"
            text: dialog.cancelText
            font.pixelSize: 0.875 * Theme.rem
            leftPadding: Theme.rem
            rightPadding: Theme.rem
            Layout.preferredHeight: ok.implicitHeight
            onClicked: dialog.reject()
        }
        DangerButton {
            id: ok
            objectName: dialog.name + "-ok"
            text: dialog.okText
            onClicked: dialog.accept()
        }
    }

    // Given as if by Tab, so that its ring shows at once which button Space or Enter would press.
    onOpened: cancel.forceActiveFocus(Qt.TabFocusReason)
    onAccepted: dialog.request.accept()
    onRejected: dialog.request.reject()

    Connections {
        target: dialog.request
        function onAsked(title, body, ok, cancel) { dialog.ask(title, body, ok, cancel) }
    }
}
