// The Development tab's results: summary and filters, the group cards, and the selection footer.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

ColumnLayout {
    id: page
    required property CleanView clean
    objectName: "clean-results"
    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: header.implicitHeight + 1.5 * Theme.rem
        color: "transparent"
        ColumnLayout {
            id: header
            x: Theme.rem
            y: 0.75 * Theme.rem
            width: parent.width - 2 * Theme.rem
            spacing: 0.5 * Theme.rem
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "clean-summary"
                    Layout.fillWidth: true
                    text: page.clean.summary
                    font.weight: 600
                    color: Theme.text
                    wrapMode: Text.Wrap
                }
                PushButton {
                    objectName: "clean-again"
                    flat: true
                    text: qsTrId("dupes.again")
                    icon.source: "qrc:/icons/refresh-cw.svg"
                    icon.width: 16
                    icon.height: 16
                    icon.color: Theme.muted
                    palette.buttonText: Theme.muted
                    Accessible.name: text
                    onClicked: page.clean.start()
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: Theme.rem
                RowLayout {
                    spacing: 0.5 * Theme.rem
                    Label {
                        text: qsTrId("clean.unchanged")
                        font.pixelSize: 0.875 * Theme.rem
                        color: Theme.text
                    }
                    Segmented {
                        controlId: "clean-age"
                        segments: page.clean.ageChoices
                        selected: page.clean.minAge
                        onActivated: value => page.clean.set_min_age(value)
                    }
                }
                Segmented {
                    controlId: "clean-group"
                    segments: [{ label: qsTrId("clean.by_project"), value: 0 }, { label: qsTrId("clean.by_kind"), value: 1 }]
                    selected: page.clean.grouping
                    onActivated: value => page.clean.set_grouping(value)
                }
            }
            RowLayout {
                spacing: Theme.rem
                OutlinedCheckBox {
                    objectName: "clean-unsafe"
                    text: page.clean.unsafeLabel
                    checked: page.clean.showUnsafe
                    Accessible.name: text
                    onClicked: page.clean.set_show_unsafe(!checked)
                }
                OutlinedCheckBox {
                    objectName: "clean-global"
                    text: page.clean.globalLabel
                    checked: page.clean.showGlobal
                    Accessible.name: text
                    onClicked: page.clean.set_show_global(!checked)
                }
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    ListView {
        id: list
        objectName: "clean-list"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.bottomMargin: FooterSpace.noteRoom
        Layout.minimumHeight: 0
        clip: true
        spacing: 0.75 * Theme.rem
        topMargin: 0.5 * Theme.rem
        bottomMargin: 0.5 * Theme.rem
        leftMargin: Theme.rem
        rightMargin: Theme.rem
        model: page.clean.cards
        // Delegates are not reused: a pooled one would stay in the Tab order and the accessibility
        // tree with the state of a group that went.
        ScrollBar.vertical: ScrollBar {}
        // The focus follows the keyboard into the rows; Home and End go to either end of the list.
        FocusInView { flickable: list }
        // A tick rebuilds a card's rows, a trash run takes rows away: the focus stays or moves on.
        ListFocus { list: list }
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Home) list.positionViewAtBeginning()
            else if (event.key === Qt.Key_End) list.positionViewAtEnd()
            else return
            event.accepted = true
        }
        delegate: DevGroupCard {
            width: list.width - 2 * Theme.rem
            clean: page.clean
        }
        footer: Label {
            objectName: "clean-more"
            visible: page.clean.moreText.length > 0
            height: visible ? implicitHeight + Theme.rem : 0
            topPadding: 0.5 * Theme.rem
            bottomPadding: 0.5 * Theme.rem
            text: page.clean.moreText
            font.pixelSize: 0.875 * Theme.rem
            color: Theme.muted
        }
    }

    ScreenFooter {
        objectName: "clean-footer"
        Layout.fillWidth: true
        textName: "clean-selection"
        text: page.clean.footerText

        OutlineButton {
            objectName: "clean-select-safe"
            text: qsTrId("clean.select_safe")
            font.pixelSize: 0.875 * Theme.rem
            Layout.preferredHeight: trashButton.implicitHeight
            enabled: !page.clean.trashing
            onClicked: page.clean.select_safe()
        }
        OutlineButton {
            objectName: "clean-clear"
            text: qsTrId("dupes.clear")
            font.pixelSize: 0.875 * Theme.rem
            Layout.preferredHeight: trashButton.implicitHeight
            enabled: page.clean.anySelected && !page.clean.trashing
            onClicked: page.clean.clear_selection()
        }
        DangerButton {
            id: trashButton
            objectName: "clean-trash"
            text: qsTrId("dupes.trash")
            enabled: page.clean.anySelected && !page.clean.trashing
            onClicked: page.clean.confirm_trash()
        }
    }

    // The question before development data goes to the trash.
    ConfirmDialog {
        request: page.clean.confirm
        objectName: "clean-trash-dialog"
        name: "clean-trash"
        preferredWidth: 480
    }
}
