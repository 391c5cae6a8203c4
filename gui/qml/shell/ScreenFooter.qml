// The strip under a screen's list: a line of text that takes the free width, then the screen's
// buttons. The notifications keep above it while it is shown.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Rectangle {
    id: footer

    property alias text: label.text
    property alias textName: label.objectName
    default property alias buttons: row.data

    implicitHeight: row.implicitHeight + Theme.rem
    color: "transparent"

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.rem
        anchors.rightMargin: Theme.rem
        anchors.topMargin: 0.5 * Theme.rem
        anchors.bottomMargin: 0.5 * Theme.rem
        spacing: 0.75 * Theme.rem
        Label {
            id: label
            Layout.fillWidth: true
            font.pixelSize: 0.875 * Theme.rem
            color: Theme.text
            elide: Text.ElideRight
        }
    }

    Component.onCompleted: FooterSpace.add(footer)
    Component.onDestruction: FooterSpace.remove(footer)
}
