// A dialog's buttons in a row at its bottom right, as its footer.
import QtQuick
import QtQuick.Layouts
import Qorvane

Item {
    default property alias buttons: row.data

    implicitHeight: row.implicitHeight + 1.25 * Theme.rem

    RowLayout {
        id: row
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 1.25 * Theme.rem
        spacing: 0.5 * Theme.rem
    }
}
