// The head of a dialog without buttons of its own: the title, and the button that closes it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

RowLayout {
    id: head
    property alias text: title.text
    property alias titleName: title.objectName
    property alias closeName: closer.objectName
    signal closeClicked

    spacing: 0
    DialogTitle {
        id: title
        Layout.fillWidth: true
    }
    IconButton {
        id: closer
        Layout.topMargin: 0.75 * Theme.rem
        Layout.rightMargin: 0.75 * Theme.rem
        iconSource: "qrc:/icons/x.svg"
        tip: qsTrId("settings.close")
        onClicked: head.closeClicked()
    }
}
