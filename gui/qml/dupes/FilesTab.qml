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
        objectName: "dupes-list"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.bottomMargin: FooterSpace.noteRoom
        clip: true
        topMargin: 0.5 * Theme.rem
        bottomMargin: 0.5 * Theme.rem
        leftMargin: Theme.rem
        rightMargin: Theme.rem
        header: tab.compact ? listHeader : null
        model: tab.files.cards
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
        // A row per card head and per copy; delegates are not reused, since a pooled one would stay
        // in the Tab order and the accessibility tree with the state of a row that went.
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
            required property string otherNames
            required property var group
            required property string title
            required property string copies
            required property string saves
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
                GroupHead {
                    dupes: tab.dupes
                    group: entry.group
                    title: entry.title
                    copies: entry.copies
                    saves: entry.saves
                    keepEnabled: entry.keepEnabled
                }
            }
            Component {
                id: copyPart
                MemberRow {
                    dupes: tab.dupes
                    node: entry.node
                    embedded: entry.embedded
                    checked: entry.checked
                    enabled_: entry.allowed
                    path: entry.path
                    fullPath: entry.fullPath
                    otherNames: entry.otherNames
                }
            }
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
        fallback: list
        text: tab.files.selectionText
        disabled: tab.files.footerDisabled
        onClear: tab.dupes.clear_files()
        onTrash: tab.dupes.trash(false)
    }
}
