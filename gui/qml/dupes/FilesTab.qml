// The Files tab: summary and filters, the cards of the visible groups, the selection footer.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

ColumnLayout {
    id: tab
    required property DupesView dupes
    readonly property DupesFilesView files: dupes.files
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
            Label {
                objectName: "dupes-summary"
                Layout.fillWidth: true
                text: tab.files.summary
                font.weight: 600
                color: Theme.text
                wrapMode: Text.Wrap
            }
            Flow {
                Layout.fillWidth: true
                spacing: Theme.rem
                RowLayout {
                    spacing: 0.5 * Theme.rem
                    Label {
                        Layout.preferredWidth: 150
                        text: qsTrId("dupes.min_size")
                        font.pixelSize: 0.875 * Theme.rem
                        color: Theme.text
                    }
                    Segmented {
                        controlId: "min-size"
                        segments: tab.files.sizeChoices.map(c => ({ label: c.text, value: c.value }))
                        selected: tab.files.sizeIndex
                        onActivated: value => tab.dupes.set_size_index(value)
                    }
                }
                OutlinedCheckBox {
                    objectName: "hide-nested"
                    text: qsTrId("dupes.hide_nested")
                    checked: tab.files.hideNested
                    Accessible.name: text
                    onClicked: tab.dupes.set_hide_nested(!checked)
                }
                SafetyFilters { dupes: tab.dupes }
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
        objectName: "dupes-list"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.bottomMargin: FooterSpace.noteRoom
        clip: true
        spacing: 0.75 * Theme.rem
        topMargin: 0.5 * Theme.rem
        bottomMargin: 0.5 * Theme.rem
        leftMargin: Theme.rem
        rightMargin: Theme.rem
        model: tab.files.cards
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}
        // The focus follows the keyboard into the rows; Home and End go to either end of the list.
        FocusInView { flickable: list }
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Home) list.positionViewAtBeginning()
            else if (event.key === Qt.Key_End) list.positionViewAtEnd()
            else return
            event.accepted = true
        }
        delegate: GroupCard {
            width: list.width - 2 * Theme.rem
            dupes: tab.dupes
        }
        footer: Label {
            objectName: "dupes-more"
            visible: tab.files.moreText.length > 0
            height: visible ? implicitHeight + Theme.rem : 0
            topPadding: 0.5 * Theme.rem
            bottomPadding: 0.5 * Theme.rem
            text: tab.files.moreText
            font.pixelSize: 0.875 * Theme.rem
            color: Theme.muted
        }
    }

    Footer {
        Layout.fillWidth: true
        text: tab.files.selectionText
        disabled: tab.files.footerDisabled
        onClear: tab.dupes.clear_files()
        onTrash: tab.dupes.trash(false)
    }
}
