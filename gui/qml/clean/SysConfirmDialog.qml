// The question before a system cleaning run: what is deleted for good, what goes to the trash.
// Cancel has the keyboard focus; the run needs a deliberate click or Tab and Space.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Dialog {
    id: dialog

    required property SysView sys
    property string body
    property string okText
    property string cancelText

    objectName: "sys-confirm"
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
        objectName: "sys-confirm-title"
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
        objectName: "sys-confirm-body"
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
                objectName: "sys-confirm-cancel"
                text: dialog.cancelText
                font.pixelSize: 0.875 * Theme.rem
                leftPadding: Theme.rem
                rightPadding: Theme.rem
                onClicked: dialog.reject()
            }
            Button {
                id: ok
                objectName: "sys-confirm-ok"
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
                    border.width: ok.visualFocus ? 2 : 0
                    border.color: Qt.lighter(Theme.dangerFill, 1.4)
                }
                onClicked: dialog.accept()
            }
        }
    }

    onOpened: cancel.forceActiveFocus()
    onAccepted: dialog.sys.run_clean()

    Connections {
        target: dialog.sys
        function onConfirm_requested(title, body, ok, cancel) {
            dialog.title = title
            dialog.body = body
            dialog.okText = ok
            dialog.cancelText = cancel
            dialog.open()
        }
    }
}
