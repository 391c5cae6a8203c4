// The Files tab: summary and filters, the cards of the visible groups, the selection footer.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

DupesTab {
    id: tab
    required property DupesView dupes
    readonly property DupesFilesView files: dupes.files

    listName: "dupes-list"
    listTitle: tab.dupes.filesLabel
    model: tab.files.cards
    moreName: "dupes-more"
    moreText: tab.files.moreText
    selectionText: tab.files.selectionText
    footerDisabled: tab.files.footerDisabled
    onClear: tab.dupes.clear_files()
    onTrash: tab.dupes.trash(false)

    // DupesTab and CardEntry load these, so they stay unbound and reach this file's ids by name.
    // qmllint disable unqualified
    band: Component {
        HeaderBand {
            SummaryLabel {
                objectName: "dupes-summary"
                text: tab.files.summary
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
    }
    // qmllint enable unqualified

    // A row per card head and per copy; delegates are not reused, since a pooled one would stay
    // in the Tab order and the accessibility tree with the state of a row that went.
    delegate: CardEntry {
        id: entry
        required property string otherNames
        required property var group
        // qmllint disable unqualified
        headPart: Component {
            GroupHead {
                dupes: tab.dupes
                tabStop: tab.tabStop
                group: entry.group
                title: entry.title
                copies: entry.copies
                saves: entry.saves
                keepEnabled: entry.keepEnabled
            }
        }
        copyPart: Component {
            MemberRow {
                dupes: tab.dupes
                tabStop: tab.tabStop
                node: entry.node
                embedded: entry.embedded
                checked: entry.checked
                enabled_: entry.allowed
                lockReason: entry.lockReason
                path: entry.path
                fullPath: entry.fullPath
                otherNames: entry.otherNames
            }
        }
        // qmllint enable unqualified
    }
}
