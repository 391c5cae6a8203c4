// The question before a move to the trash: the item's name, size and entries, and that it can be
// restored.
import QtQuick
import QtQuick.Controls
import Qorvane

Dialog {
    id: dialog

    required property StorageView storage
    property string body
    property string okText
    property string cancelText

    objectName: "trash-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 2 * Theme.rem : 440)
    modal: true
    closePolicy: Popup.CloseOnEscape

    contentItem: Label {
        objectName: "trash-body"
        text: dialog.body
        wrapMode: Text.Wrap
        color: Theme.text
    }

    footer: DialogButtonBox {
        Button {
            objectName: "trash-cancel"
            text: dialog.cancelText
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "trash-ok"
            text: dialog.okText
            palette.button: Theme.danger
            palette.buttonText: "white"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: storage.trash_confirmed()
    onRejected: storage.trash_dismissed()

    Connections {
        target: dialog.storage
        function onTrash_confirm_requested(title, body, ok, cancel) {
            dialog.title = title
            dialog.body = body
            dialog.okText = ok
            dialog.cancelText = cancel
            dialog.open()
        }
    }
}
