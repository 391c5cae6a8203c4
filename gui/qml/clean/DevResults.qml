// The Development tab's results: summary and filters, the group cards, and the selection footer.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

ColumnLayout {
    id: page
    required property DevView dev
    objectName: "clean-results"
    spacing: 0

    HeaderBand {
        Layout.fillWidth: true
        RowLayout {
            Layout.fillWidth: true
            SummaryLabel {
                objectName: "clean-summary"
                text: page.dev.summary
            }
            OutlineButton {
                id: again
                objectName: "clean-again"
                text: qsTrId("dupes.again")
                font.pixelSize: 0.875 * Theme.rem
                onClicked: page.dev.start()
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
                    segments: page.dev.ageChoices
                    selected: page.dev.minAge
                    onActivated: value => page.dev.set_min_age(value)
                }
            }
            Segmented {
                controlId: "clean-group"
                segments: [{ label: qsTrId("clean.by_project"), value: 0 }, { label: qsTrId("clean.by_kind"), value: 1 }]
                selected: page.dev.grouping
                onActivated: value => page.dev.set_grouping(value)
            }
        }
        RowLayout {
            spacing: Theme.rem
            OutlinedCheckBox {
                objectName: "clean-unsafe"
                text: page.dev.unsafeLabel
                checked: page.dev.showUnsafe
                Accessible.name: text
                onClicked: page.dev.set_show_unsafe(!checked)
            }
            OutlinedCheckBox {
                objectName: "clean-global"
                text: page.dev.globalLabel
                checked: page.dev.showGlobal
                Accessible.name: text
                onClicked: page.dev.set_show_global(!checked)
            }
        }
    }

    ResultsList {
        id: list
        objectName: "clean-list"
        emptyHome: again
        // One Tab stop: Tab goes on to the footer's actions.
        oneStop: true
        title: qsTrId("sys.tab_dev")
        Layout.minimumHeight: 0
        spacing: 0.75 * Theme.rem
        model: page.dev.cards
        moreName: "clean-more"
        moreText: page.dev.moreText
        // Delegates are not reused: a pooled one would stay in the Tab order and the accessibility
        // tree with the state of a group that went.
        delegate: DevGroupCard {
            width: list.width - 2 * Theme.rem
            dev: page.dev
            tabStop: list.tabStop
        }
    }

    ScreenFooter {
        objectName: "clean-footer"
        Layout.fillWidth: true
        textName: "clean-selection"
        text: page.dev.footerText

        OutlineButton {
            objectName: "clean-select-safe"
            text: qsTrId("clean.select_safe")
            font.pixelSize: 0.875 * Theme.rem
            Layout.preferredHeight: trashButton.implicitHeight
            enabled: !page.dev.trashing
            onClicked: page.dev.select_safe()
        }
        OutlineButton {
            objectName: "clean-clear"
            text: qsTrId("dupes.clear")
            font.pixelSize: 0.875 * Theme.rem
            Layout.preferredHeight: trashButton.implicitHeight
            enabled: page.dev.anySelected && !page.dev.trashing
            onClicked: page.dev.clear_selection()
        }
        DangerButton {
            id: trashButton
            objectName: "clean-trash"
            text: qsTrId("dupes.trash")
            enabled: page.dev.anySelected && !page.dev.trashing
            onClicked: page.dev.confirm_trash()
        }
    }

    // The question before development data goes to the trash.
    ConfirmDialog {
        request: page.dev.confirm
        objectName: "clean-trash-dialog"
        name: "clean-trash"
        preferredWidth: 480
    }
}
