// The Folders tab: summary, the similarity slider and filters, the cards of identical groups and
// similar pairs, the selection footer.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

DupesTab {
    id: tab
    required property DupesView dupes
    readonly property DupesFoldersView folders: dupes.folders
    signal comparing(string name, int row)

    listName: "folders-list"
    listTitle: tab.dupes.foldersLabel
    model: tab.folders.cards
    moreName: "folders-more"
    moreText: tab.folders.moreText
    selectionText: tab.folders.selectionText
    footerDisabled: tab.folders.footerDisabled
    onClear: tab.dupes.clear_folders()
    onTrash: tab.dupes.trash(true)

    // DupesTab and CardEntry load these, so they stay unbound and reach this file's ids by name.
    // qmllint disable unqualified
    band: Component {
        HeaderBand {
            SummaryLabel {
                objectName: "folders-summary"
                text: tab.folders.summary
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
                        id: similarity
                        objectName: "similarity"
                        Layout.preferredWidth: 180
                        from: 50
                        to: 100
                        stepSize: 0.5
                        snapMode: Slider.SnapAlways
                        value: tab.dupes.similarity
                        Accessible.name: similarityLabel.text
                        onMoved: tab.dupes.set_similarity(value)
                        // The style only tints the handle; the ring every control has, clear of the groove.
                        FocusRing { control: similarity; outside: true }
                        // The arrows move by a step; a page is 5 points, Home and End go to either end.
                        readonly property real page: 5
                        Keys.onPressed: event => {
                            let to = similarity.value
                            if (event.key === Qt.Key_PageUp) to += similarity.page
                            else if (event.key === Qt.Key_PageDown) to -= similarity.page
                            else if (event.key === Qt.Key_Home) to = similarity.from
                            else if (event.key === Qt.Key_End) to = similarity.to
                            else return
                            event.accepted = true
                            tab.dupes.set_similarity(Math.max(similarity.from, Math.min(similarity.to, to)))
                        }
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
    }
    // qmllint enable unqualified

    // A row per card head and per folder; delegates are not reused, since a pooled one would
    // stay in the Tab order and the accessibility tree with the state of a row that went.
    delegate: CardEntry {
        id: entry
        required property string size
        required property bool pair
        required property var findingIndex
        required property string badge
        required property var compareA
        required property var compareB
        required property double similarity
        // qmllint disable unqualified
        headPart: Component {
            FolderHead {
                dupes: tab.dupes
                tabStop: tab.tabStop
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
                onComparing: name => tab.comparing(name, entry.index)
            }
        }
        copyPart: Component {
            MemberRow {
                dupes: tab.dupes
                tabStop: tab.tabStop
                prefix: "f"
                node: entry.node
                embedded: entry.embedded
                checked: entry.checked
                enabled_: entry.allowed
                lockReason: entry.lockReason
                path: entry.path
                fullPath: entry.fullPath
                size: entry.size
            }
        }
        // qmllint enable unqualified
    }
}
