// The Folders tab: summary, the similarity slider and filters, the cards of identical groups and
// similar pairs, the selection footer.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

ColumnLayout {
    id: tab
    required property AppView app
    required property DupesView dupes
    readonly property DupesFoldersView folders: dupes.folders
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
                objectName: "folders-summary"
                Layout.fillWidth: true
                text: tab.folders.summary
                font.weight: 600
                color: Theme.text
                wrapMode: Text.Wrap
            }
            Flow {
                Layout.fillWidth: true
                spacing: Theme.rem
                RowLayout {
                    spacing: 0.75 * Theme.rem
                    Label {
                        id: similarityLabel
                        objectName: "similarity-label"
                        text: tab.folders.similarityLabel
                        font.pixelSize: 0.875 * Theme.rem
                        color: Theme.text
                    }
                    Slider {
                        objectName: "similarity"
                        Layout.preferredWidth: 180
                        from: 50
                        to: 100
                        stepSize: 0.5
                        snapMode: Slider.SnapAlways
                        value: tab.app.similarity
                        Accessible.name: similarityLabel.text
                        onMoved: tab.app.similarity_changed(value)
                    }
                }
                SafetyFilters { dupes: tab.dupes }
            }
            Label {
                Layout.fillWidth: true
                text: qsTrId("dupes.folders_hint")
                font.pixelSize: 0.75 * Theme.rem
                color: Theme.muted
                wrapMode: Text.Wrap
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
        objectName: "folders-list"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.bottomMargin: FooterSpace.noteRoom
        clip: true
        spacing: 0.75 * Theme.rem
        topMargin: 0.5 * Theme.rem
        bottomMargin: 0.5 * Theme.rem
        leftMargin: Theme.rem
        rightMargin: Theme.rem
        model: tab.folders.cards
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
        delegate: FolderCard {
            width: list.width - 2 * Theme.rem
            dupes: tab.dupes
        }
        footer: Label {
            objectName: "folders-more"
            visible: tab.folders.moreText.length > 0
            height: visible ? implicitHeight + Theme.rem : 0
            topPadding: 0.5 * Theme.rem
            bottomPadding: 0.5 * Theme.rem
            text: tab.folders.moreText
            font.pixelSize: 0.875 * Theme.rem
            color: Theme.muted
        }
    }

    Footer {
        Layout.fillWidth: true
        text: tab.folders.selectionText
        disabled: tab.folders.footerDisabled
        onClear: tab.dupes.clear_folders()
        onTrash: tab.dupes.trash(true)
    }
}
