// The question before a move to the trash: the item's name, size and entries, and that it can be
// restored. Cancel has the keyboard focus; the move needs a deliberate click or Tab and Space.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Dialog {
    id: dialog

    // The storage view or the Duplicates view: whoever asks, and is told the answer.
    required property QtObject storage
    property string body
    property string okText
    property string cancelText

    objectName: "trash-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 2 * Theme.rem : 460)
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 1.25 * Theme.rem
    topPadding: 0.5 * Theme.rem

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.5 : 0.3)
    }

    background: Rectangle {
        radius: 8
        color: Theme.raised
        border.width: 1
        border.color: Theme.border
    }

    header: Label {
        objectName: "trash-title"
        text: dialog.title
        wrapMode: Text.Wrap
        font.pixelSize: 1.0625 * Theme.rem
        font.weight: Font.DemiBold
        color: Theme.text
        leftPadding: 1.25 * Theme.rem
        rightPadding: 1.25 * Theme.rem
        topPadding: 1.25 * Theme.rem
        bottomPadding: 0.25 * Theme.rem
    }

    contentItem: Label {
        objectName: "trash-body"
        text: dialog.body
        wrapMode: Text.Wrap
        lineHeight: 1.15
        font.pixelSize: 0.875 * Theme.rem
        color: Theme.muted
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 1.25 * Theme.rem

        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: 1.25 * Theme.rem
            spacing: 0.5 * Theme.rem

            Button {
                id: cancel
                objectName: "trash-cancel"
                text: dialog.cancelText
                font.pixelSize: 0.875 * Theme.rem
                leftPadding: Theme.rem
                rightPadding: Theme.rem
                onClicked: dialog.reject()
            }
            Button {
                id: ok
                objectName: "trash-ok"
                text: dialog.okText
                font.pixelSize: 0.875 * Theme.rem
                leftPadding: Theme.rem
                rightPadding: Theme.rem
                contentItem: Label {
                    text: ok.text
                    font: ok.font
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: cancel.implicitHeight
                    radius: 5
                    color: ok.down ? Qt.darker(Theme.dangerFill, 1.2) : (ok.hovered ? Qt.darker(Theme.dangerFill, 1.08) : Theme.dangerFill)
                    FocusRing { control: ok; outside: true }
                }
                onClicked: dialog.accept()
            }
        }
    }

    onOpened: cancel.forceActiveFocus()
    onAccepted: storage.trash_confirmed()
    onRejected: storage.trash_dismissed()

    Connections {
        target: dialog.storage
        function onTrash_confirm_requested(title, body, ok, cancel) {
            dialog.title = title
            dialog.body = body
            dialog.okText = ok
            dialog.cancelText = cancel
            dialog.open()
        }
    }
}
