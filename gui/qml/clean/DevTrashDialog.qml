// The question before development data goes to the trash. OK answers for the results the question
// was made for.
import QtQuick
import Qorvane

ConfirmDialog {
    id: dialog

    required property CleanView clean
    property double resultsId: -1

    objectName: "clean-trash-dialog"
    name: "clean-trash"
    preferredWidth: 480

    onAccepted: dialog.clean.trash_confirmed(dialog.resultsId)

    Connections {
        target: dialog.clean
        function onTrash_confirm_requested(title, body, ok, cancel, resultsId) {
            dialog.resultsId = resultsId
            dialog.ask(title, body, ok, cancel)
        }
    }
}
