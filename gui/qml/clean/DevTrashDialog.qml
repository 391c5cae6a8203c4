// The question before development data goes to the trash. Cancel has the keyboard focus; the move
// needs a deliberate click or Tab and Space. OK answers for the results the question was made for.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Dialog {
    id: dialog

    required property CleanView clean
    property string body
    property string okText
    property string cancelText
    property double resultsId: -1

    objectName: "clean-trash-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 2 * Theme.rem : 480)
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
        objectName: "clean-trash-title"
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
        objectName: "clean-trash-body"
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
                objectName: "clean-trash-cancel"
                text: dialog.cancelText
                font.pixelSize: 0.875 * Theme.rem
                leftPadding: Theme.rem
                rightPadding: Theme.rem
                Accessible.name: text
                onClicked: dialog.reject()
            }
            Button {
                id: ok
                objectName: "clean-trash-ok"
                text: dialog.okText
                font.pixelSize: 0.875 * Theme.rem
                leftPadding: Theme.rem
                rightPadding: Theme.rem
                Accessible.name: text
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
                    border.width: ok.visualFocus ? 2 : 0
                    border.color: Qt.lighter(Theme.dangerFill, 1.4)
                }
                onClicked: dialog.accept()
            }
        }
    }

    onOpened: cancel.forceActiveFocus()
    onAccepted: dialog.clean.trash_confirmed(dialog.resultsId)

    Connections {
        target: dialog.clean
        function onTrash_confirm_requested(title, body, ok, cancel, resultsId) {
            dialog.title = title
            dialog.body = body
            dialog.okText = ok
            dialog.cancelText = cancel
            dialog.resultsId = resultsId
            dialog.open()
        }
    }
}
