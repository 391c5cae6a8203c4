// The window's own folder chooser, for desktops without a portal: the folder shown is what "Scan"
// scans unless a subfolder is picked, so a folder without subfolders can be chosen too. A click picks
// a row (again: unpicks), a double click or Enter opens it, Backspace goes up.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Qorvane

ModalDialog {
    id: dialog

    required property ChooserHost host

    objectName: "chooser"
    title: qsTrId("start.choose")
    // The accept button's label: it scans.
    property string acceptLabel: qsTrId("start.dialog")
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(560, parent ? parent.width - 2 * Theme.rem : 560)
    height: Math.min(520, parent ? parent.height - 2 * Theme.rem : 520)
    closePolicy: Popup.CloseOnEscape
    topPadding: 0.5 * Theme.rem

    header: DialogTitle {
        text: dialog.title
        elide: Text.ElideRight
        rightPadding: 1.25 * Theme.rem
    }

    contentItem: ColumnLayout {
        spacing: 0.5 * Theme.rem

        RowLayout {
            Layout.fillWidth: true
            spacing: 0.5 * Theme.rem
            IconButton {
                objectName: "chooser-up"
                iconSource: "qrc:/icons/arrow-left.svg"
                tip: qsTrId("chooser.up")
                enabled: dialog.host.canUp
                onClicked: dialog.host.up()
            }
            Label {
                objectName: "chooser-folder"
                Layout.fillWidth: true
                text: dialog.host.folder
                // The end of a long path is what tells folders apart.
                elide: Text.ElideLeft
                color: Theme.text
                font.pixelSize: 0.875 * Theme.rem
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.background
            border.width: 1
            border.color: list.activeFocus ? Theme.focusRing : Theme.border
            radius: 4

            ListView {
                id: list
                objectName: "chooser-list"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                focus: true
                activeFocusOnTab: true
                model: dialog.host.rows
                currentIndex: dialog.host.picked
                highlightFollowsCurrentItem: false
                // The picked row stays in view as the arrow keys move it.
                onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: dialog.host.folder

                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string modelData
                    objectName: "chooser-row-" + modelData
                    width: list.width
                    height: 2 * Theme.rem
                    text: modelData
                    icon.source: "qrc:/icons/folder-open.svg"
                    icon.width: 16
                    icon.height: 16
                    icon.color: picked ? Theme.text : Theme.muted
                    font.pixelSize: 0.875 * Theme.rem
                    readonly property bool picked: index === dialog.host.picked
                    Accessible.name: modelData
                    Accessible.selected: picked
                    Accessible.onPressAction: row.clicked()
                    contentItem: RowLayout {
                        spacing: 0.5 * Theme.rem
                        IconImage {
                            source: row.icon.source
                            color: row.icon.color
                            sourceSize.width: 16
                            sourceSize.height: 16
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.text
                            elide: Text.ElideMiddle
                            color: Theme.text
                            font: row.font
                        }
                    }
                    background: Rectangle {
                        color: row.picked ? Theme.picked : (row.hovered ? Theme.hover : "transparent")
                        Rectangle {
                            anchors.fill: parent
                            visible: list.activeFocus && list.currentIndex === row.index
                            color: "transparent"
                            border.width: 2
                            border.color: Theme.focusRing
                        }
                    }
                    onClicked: dialog.host.pick(picked ? -1 : index)
                    onDoubleClicked: dialog.host.enter(index)
                }

                Label {
                    objectName: "chooser-empty"
                    anchors.centerIn: parent
                    // A folder that cannot be read has no rows either; the status alone says why.
                    visible: list.count === 0 && !dialog.host.unreadable
                    text: qsTrId("chooser.empty")
                    color: Theme.muted
                    font.pixelSize: 0.875 * Theme.rem
                }

                Keys.onUpPressed: dialog.host.pick(Math.max(0, dialog.host.picked - 1))
                Keys.onDownPressed: dialog.host.pick(Math.min(list.count - 1, dialog.host.picked + 1))
                // Enter opens the picked row; with none picked it scans the folder shown.
                function activate() {
                    if (dialog.host.picked >= 0) dialog.host.enter(dialog.host.picked)
                    else dialog.accept()
                }
                Keys.onReturnPressed: activate()
                Keys.onEnterPressed: activate()
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Backspace) {
                        dialog.host.up()
                        event.accepted = true
                    }
                }
            }
        }

        OutlinedCheckBox {
            objectName: "chooser-hidden"
            text: qsTrId("chooser.hidden")
            font.pixelSize: 0.875 * Theme.rem
            checked: dialog.host.showHidden
            onClicked: dialog.host.showHidden = !checked
        }

        Label {
            objectName: "chooser-status"
            Layout.fillWidth: true
            text: dialog.host.status
            elide: Text.ElideMiddle
            color: Theme.muted
            font.pixelSize: 0.875 * Theme.rem
        }
    }

    footer: DialogButtons {
        PushButton {
            id: cancel
            objectName: "chooser-cancel"
            text: qsTrId("chooser.cancel")
            font.pixelSize: 0.875 * Theme.rem
            leftPadding: Theme.rem
            rightPadding: Theme.rem
            Layout.preferredHeight: accept.implicitHeight
            onClicked: dialog.reject()
        }
        PrimaryButton {
            id: accept
            objectName: "chooser-accept"
            text: dialog.acceptLabel
            font.pixelSize: 0.875 * Theme.rem
            onClicked: dialog.accept()
        }
    }

    onOpened: list.forceActiveFocus()
    onAccepted: dialog.host.accept()

    Connections {
        target: dialog.host
        function onDialog_requested() { dialog.open() }
    }
}
