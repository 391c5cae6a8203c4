// In-window notifications, newest at the bottom, in the lower right corner of the window above any
// screen footer. A click dismisses one; they also go by themselves.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Qorvane

Column {
    id: area

    objectName: "notifications"
    spacing: 0.5 * Theme.rem
    width: 360

    function stripe(kind) {
        switch (kind) {
        case Notifications.Success: return Theme.noteSuccess
        case Notifications.Warning: return Theme.noteWarning
        case Notifications.Error: return Theme.danger
        case Notifications.Info: return Theme.accent
        default: return "transparent"
        }
    }

    Repeater {
        model: Notifications

        CardFrame {
            id: note
            required property int noteId
            required property int kind
            required property string text

            objectName: "note-" + noteId
            width: area.width
            implicitHeight: label.implicitHeight + Theme.rem
            color: Theme.raised
            // Announced when it appears: an error as an alert, anything else as a notification.
            Accessible.role: note.kind === Notifications.Error ? Accessible.AlertMessage : Accessible.Notification
            Accessible.name: note.text

            Rectangle {
                visible: note.kind !== Notifications.Plain
                x: 1
                y: 1
                width: 4
                height: parent.height - 2
                radius: 2
                color: area.stripe(note.kind)
            }
            Label {
                id: label
                objectName: "note-text"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 0.75 * Theme.rem + 4
                anchors.rightMargin: 0.75 * Theme.rem
                text: note.text
                wrapMode: Text.Wrap
                font.pixelSize: 0.875 * Theme.rem
                color: note.kind === Notifications.Error ? Theme.danger : Theme.text
                // The note reads it; read twice, it would be announced twice.
                Accessible.ignored: true
            }
            MouseArea {
                anchors.fill: parent
                onClicked: Notifications.dismiss(note.noteId)
            }
        }
    }
}
