// The question before a system cleaning run: what is deleted for good, what goes to the trash.
import QtQuick
import Qorvane

ConfirmDialog {
    objectName: "sys-confirm"
    name: "sys-confirm"
}
