// The measured system items: what can be freed, the note on unreadable locations, one card per
// category, and the footer with the selection (or the run's progress) and its two buttons.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Item {
    id: screen
    required property SysView sys
    readonly property color warning: Theme.warning
    objectName: "sys-results"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 0.75 * Theme.rem
            Layout.bottomMargin: 0.75 * Theme.rem
            Layout.leftMargin: Theme.rem
            Layout.rightMargin: Theme.rem
            spacing: 0.5 * Theme.rem
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "sys-summary"
                    Layout.fillWidth: true
                    text: screen.sys.summary
                    font.weight: 600
                    color: Theme.text
                    elide: Text.ElideRight
                }
                OutlineButton {
                    id: again
                    objectName: "sys-again"
                    text: qsTrId("sys.measure_again")
                    font.pixelSize: 0.875 * Theme.rem
                    enabled: !screen.sys.cleaning
                    onClicked: screen.sys.start()
                }
            }
            Rectangle {
                objectName: "sys-blocked"
                visible: screen.sys.blocked !== ""
                Layout.fillWidth: true
                implicitHeight: note.implicitHeight + Theme.rem
                radius: 6
                color: Theme.warningFill
                border.width: 1
                border.color: Theme.warningBorder
                Label {
                    id: note
                    x: 0.75 * Theme.rem
                    y: 0.5 * Theme.rem
                    width: parent.width - 1.5 * Theme.rem
                    text: screen.sys.blocked
                    font.pixelSize: 0.875 * Theme.rem
                    color: Theme.text
                    wrapMode: Text.Wrap
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        // Its first result takes the focus when this screen replaces the measuring one.
        ResultsList {
            id: list
            objectName: "sys-list"
            emptyHome: again
            title: qsTrId("sys.tab_system")
            accessibleRole: Accessible.Pane
            allRows: true
            Layout.minimumHeight: 0
            spacing: 0.75 * Theme.rem
            model: screen.sys.cards
            delegate: SysCard {
                required property var model
                // For the list's focus keeper, which follows rows by their index.
                required property int index
                width: list.width - 2 * Theme.rem
                sys: screen.sys
                card: model
                warning: screen.warning
            }
        }

        // The newest home while the run goes on: a focus that falls (a box disabled under it) goes to Cancel.
        Instantiator {
            active: screen.sys.cleaning
            delegate: FocusHome { target: cancelClean }
        }

        ScreenFooter {
            Layout.fillWidth: true
            textName: "sys-footer"
            text: screen.sys.footer

            OutlineButton {
                objectName: "sys-clear-selection"
                text: qsTrId("dupes.clear")
                font.pixelSize: 0.875 * Theme.rem
                Layout.preferredHeight: cleanButton.implicitHeight
                enabled: screen.sys.canClean
                onClicked: screen.sys.clear_selection()
            }
            // While the run goes on it has the focus, away from the cards being cleaned, and tells how far
            // the run got.
            PushButton {
                id: cancelClean
                objectName: "sys-cancel"
                visible: screen.sys.cleaning
                text: qsTrId("scan.cancel")
                font.pixelSize: 0.875 * Theme.rem
                Layout.preferredHeight: cleanButton.implicitHeight
                Accessible.name: text
                Accessible.description: screen.sys.footer
                onClicked: screen.sys.cancel_clean()
                onVisibleChanged: if (visible) Qt.callLater(() => cancelClean.forceActiveFocus(Qt.TabFocusReason)) // qmllint disable type
            }
            DangerButton {
                id: cleanButton
                objectName: "sys-clean"
                text: qsTrId("sys.clean")
                enabled: screen.sys.canClean
                busy: screen.sys.cleaning
                onClicked: screen.sys.confirm_clean()
            }
        }
    }
}
