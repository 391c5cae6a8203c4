// The question before a move to the trash: the item's name, size and entries, and that it can be
// restored. Asked by the storage view or the Duplicates view.
import QtQuick
import Qorvane

ConfirmDialog {
    objectName: "trash-dialog"
    name: "trash"
}
