// The question before development data goes to the trash.
import QtQuick
import Qorvane

ConfirmDialog {
    objectName: "clean-trash-dialog"
    name: "clean-trash"
    preferredWidth: 480
}
