// The question before a system cleaning run: what is deleted for good, what goes to the trash.
import QtQuick
import Qorvane

ConfirmDialog {
    id: dialog

    required property SysView sys

    objectName: "sys-confirm"
    name: "sys-confirm"

    onAccepted: dialog.sys.run_clean()

    Connections {
        target: dialog.sys
        function onConfirm_requested(title, body, ok, cancel) { dialog.ask(title, body, ok, cancel) }
    }
}
