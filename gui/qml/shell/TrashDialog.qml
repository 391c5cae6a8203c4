// The question before a move to the trash: the item's name, size and entries, and that it can be
// restored.
import QtQuick
import Qorvane

ConfirmDialog {
    id: dialog

    // The storage view or the Duplicates view: whoever asks, and is told the answer.
    required property QtObject storage

    objectName: "trash-dialog"
    name: "trash"

    onAccepted: storage.trash_confirmed()
    onRejected: storage.trash_dismissed()

    Connections {
        target: dialog.storage
        function onTrash_confirm_requested(title, body, ok, cancel) { dialog.ask(title, body, ok, cancel) }
    }
}
