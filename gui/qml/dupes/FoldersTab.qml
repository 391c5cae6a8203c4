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

    // A short window (760 by 480) leaves the list room only when the summary and the filters
    // scroll away with it; a tall one keeps them in place above it.
    readonly property bool compact: tab.height < 36 * Theme.rem

    Component {
        id: headerBlock
        Rectangle {
            // Inside the list its margins stand in for the padding.
            property real inset: Theme.rem
            implicitHeight: header.implicitHeight + 1.5 * Theme.rem
            color: "transparent"
            ColumnLayout {
                id: header
                x: parent.inset
                y: 0.75 * Theme.rem
                width: parent.width - 2 * parent.inset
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
                            onMoved: tab.app.set_similarity(value)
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
    }
    Loader {
        Layout.fillWidth: true
        active: !tab.compact
        visible: active
        sourceComponent: headerBlock
    }
    Component {
        id: listHeader
        Loader {
            width: list.width - 2 * Theme.rem
            sourceComponent: headerBlock
            onLoaded: item.inset = 0
        }
    }

    ListView {
        id: list
        objectName: "folders-list"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.bottomMargin: FooterSpace.noteRoom
        clip: true
        topMargin: 0.5 * Theme.rem
        bottomMargin: 0.5 * Theme.rem
        leftMargin: Theme.rem
        rightMargin: Theme.rem
        header: tab.compact ? listHeader : null
        model: tab.folders.cards
        ScrollBar.vertical: ScrollBar {}
        // The focus follows the keyboard into the rows; Home and End go to either end of the list.
        FocusInView { flickable: list }
        // A tick, a filter or a trash run changes rows under the focus: it stays, or moves on.
        ListFocus { list: list }
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Home) list.positionViewAtBeginning()
            else if (event.key === Qt.Key_End) list.positionViewAtEnd()
            else return
            event.accepted = true
        }
        // A row per card head and per folder; delegates are not reused, since a pooled one would
        // stay in the Tab order and the accessibility tree with the state of a row that went.
        delegate: CardSlice {
            id: entry
            required property int index
            required property bool head
            required property bool last
            required property var node
            required property bool embedded
            required property bool checked
            required property bool allowed
            required property string path
            required property var fullPath
            required property string size
            required property bool pair
            required property var findingIndex
            required property string title
            required property string badge
            required property string copies
            required property string saves
            required property var compareA
            required property var compareB
            required property double similarity
            required property bool keepEnabled
            width: list.width - 2 * Theme.rem
            opens: head
            closes: last
            gap: head && index > 0 ? 0.75 * Theme.rem : 0
            function takeFocus() { part.item.takeFocus() }
            Loader {
                id: part
                width: parent.width
                sourceComponent: entry.head ? headPart : copyPart
            }
            Component {
                id: headPart
                FolderHead {
                    dupes: tab.dupes
                    pair: entry.pair
                    findingIndex: entry.findingIndex
                    title: entry.title
                    badge: entry.badge
                    copies: entry.copies
                    saves: entry.saves
                    compareA: entry.compareA
                    compareB: entry.compareB
                    similarity: entry.similarity
                    keepEnabled: entry.keepEnabled
                }
            }
            Component {
                id: copyPart
                MemberRow {
                    dupes: tab.dupes
                    prefix: "f"
                    node: entry.node
                    embedded: entry.embedded
                    checked: entry.checked
                    enabled_: entry.allowed
                    path: entry.path
                    fullPath: entry.fullPath
                    size: entry.size
                }
            }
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
        fallback: list
        text: tab.folders.selectionText
        disabled: tab.folders.footerDisabled
        onClear: tab.dupes.clear_folders()
        onTrash: tab.dupes.trash(true)
    }
}
