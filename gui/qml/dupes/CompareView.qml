// Two folders side by side: back, the similarity, both paths, then the result by section and what
// deleting either side would lose.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

ColumnLayout {
    id: view
    required property DupesView dupes
    readonly property DupesCompareView c: dupes.compare
    property string refocus: ""
    property int refocusReason: Qt.OtherFocusReason
    // Room between a section header's ring and what it frames; the lines above and below keep to it.
    readonly property real headerPad: 0.5 * Theme.rem
    spacing: 0
    // The Compare button that opened the view is gone with the list: the keyboard goes on from Back.
    Component.onCompleted: back.forceActiveFocus()
    // Escape goes back to the list as "Back" does.
    Keys.onEscapePressed: view.dupes.close_compare()

    HeaderBand {
        Layout.fillWidth: true
        spacing: 0.25 * Theme.rem
        RowLayout {
            spacing: 0.75 * Theme.rem
            PushButton {
                id: back
                objectName: "compare-back"
                text: qsTrId("dupes.back_to_list")
                font.pixelSize: 0.875 * Theme.rem
                topPadding: 2
                bottomPadding: 2
                Accessible.name: text
                onClicked: view.dupes.close_compare()
            }
            Label {
                text: qsTrId("dupes.compare_title")
                font.weight: 600
                color: Theme.text
            }
            Label {
                objectName: "compare-badge"
                text: view.c.badge
                font.pixelSize: 0.875 * Theme.rem
                color: Theme.muted
            }
        }
        Repeater {
            model: [view.c.a, view.c.b]
            RowLayout {
                id: side
                required property dupeSide modelData
                Layout.fillWidth: true
                spacing: 0.5 * Theme.rem
                Label {
                    Layout.preferredWidth: 16
                    text: side.modelData.letter
                    font.weight: 600
                    font.pixelSize: 0.875 * Theme.rem
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    text: side.modelData.path
                    font.pixelSize: 0.875 * Theme.rem
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Label {
                    text: side.modelData.size
                    font.pixelSize: 0.75 * Theme.rem
                    color: Theme.muted
                }
            }
        }
    }

    Label {
        objectName: "compare-running"
        visible: view.c.body === DupesCompareView.Running
        Layout.margins: Theme.rem
        text: qsTrId("dupes.comparing")
        color: Theme.muted
    }
    Label {
        objectName: "compare-failed"
        visible: view.c.body === DupesCompareView.Failed
        Layout.margins: Theme.rem
        Layout.fillWidth: true
        text: view.c.failed
        color: Theme.danger
        wrapMode: Text.Wrap
    }
    ScrollView {
        id: scroll
        objectName: "diff"
        visible: view.c.body === DupesCompareView.Done
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        contentWidth: availableWidth
        Accessible.name: qsTrId("dupes.compare_title")
        FocusInView { flickable: scroll.contentItem as Flickable }

        ColumnLayout {
            x: Theme.rem
            width: scroll.availableWidth - 2 * Theme.rem
            spacing: 0.25 * Theme.rem

            Item { implicitHeight: 0.5 * Theme.rem }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: view.headerPad
                Layout.rightMargin: view.headerPad
                spacing: 0.5 * Theme.rem
                Label { Layout.preferredWidth: 20; text: "\u2713"; color: Theme.text; font.pixelSize: 0.875 * Theme.rem }
                Label {
                    objectName: "diff-same"
                    Layout.fillWidth: true
                    text: view.c.same
                    color: Theme.text
                    font.pixelSize: 0.875 * Theme.rem
                }
                Label { text: view.c.sameSize; color: Theme.muted; font.pixelSize: 0.875 * Theme.rem }
            }
            Repeater {
                model: view.c.sections
                ColumnLayout {
                    id: section
                    required property dupeDiffSection modelData
                    Layout.fillWidth: true
                    spacing: 0.25 * Theme.rem
                    ItemDelegate {
                        id: header
                        objectName: section.modelData.id
                        Layout.fillWidth: true
                        leftPadding: view.headerPad
                        rightPadding: view.headerPad
                        topPadding: 4
                        bottomPadding: 4
                        // Delegates take no tab focus by default; these open and close a section.
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: section.modelData.title
                        Accessible.role: Accessible.Button
                        // Open or closed, as the list below shows it (gui/shell/accessible_item.cpp).
                        readonly property bool accessibleExpanded: section.modelData.expanded
                        Accessible.onPressAction: header.clicked()
                        // As in a tree: Enter opens or closes as Space does, Right opens, Left closes.
                        Keys.onReturnPressed: header.clicked()
                        Keys.onEnterPressed: header.clicked()
                        Keys.onRightPressed: if (!accessibleExpanded) header.clicked()
                        Keys.onLeftPressed: if (accessibleExpanded) header.clicked()
                        // A toggle rebuilds the sections: the header that had the focus takes it back.
                        onClicked: {
                            view.refocus = header.activeFocus ? section.modelData.id : ""
                            view.refocusReason = header.visualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason
                            view.dupes.toggle_section(section.modelData.section)
                        }
                        Component.onCompleted: {
                            if (view.refocus !== section.modelData.id) return
                            view.refocus = ""
                            forceActiveFocus(view.refocusReason)
                        }
                        background: Rectangle {
                            radius: 4
                            color: header.hovered || header.down ? Theme.hover : "transparent"
                            FocusRing { control: header }
                        }
                        contentItem: RowLayout {
                            spacing: 0.5 * Theme.rem
                            Label {
                                objectName: "sec-icon"
                                Layout.preferredWidth: 20
                                text: section.modelData.icon
                                color: Theme.text
                                font.pixelSize: 0.875 * Theme.rem
                            }
                            Label { text: section.modelData.arrow; color: Theme.text; font.pixelSize: 0.875 * Theme.rem }
                            Label {
                                Layout.fillWidth: true
                                text: section.modelData.title
                                color: Theme.text
                                font.pixelSize: 0.875 * Theme.rem
                                elide: Text.ElideRight
                            }
                            Label { text: section.modelData.size; color: Theme.muted; font.pixelSize: 0.875 * Theme.rem }
                        }
                    }
                    Repeater {
                        model: section.modelData.rows
                        RowLayout {
                            id: diffRow
                            required property dupeDiffRow modelData
                            Layout.fillWidth: true
                            Layout.leftMargin: 28 + view.headerPad
                            spacing: 0.5 * Theme.rem
                            Label {
                                Layout.fillWidth: true
                                text: diffRow.modelData.text
                                color: Theme.text
                                font.pixelSize: 0.75 * Theme.rem
                                elide: Text.ElideRight
                            }
                            Label { text: diffRow.modelData.size; color: Theme.muted; font.pixelSize: 0.75 * Theme.rem }
                        }
                    }
                    Label {
                        visible: section.modelData.more.length > 0
                        Layout.leftMargin: 28 + view.headerPad
                        text: section.modelData.more
                        color: Theme.muted
                        font.pixelSize: 0.75 * Theme.rem
                    }
                }
            }
            Label {
                visible: view.c.errors.length > 0
                text: view.c.errors
                color: Theme.danger
                font.pixelSize: 0.875 * Theme.rem
            }
            ColumnLayout {
                Layout.topMargin: 0.75 * Theme.rem
                Layout.fillWidth: true
                spacing: 0.25 * Theme.rem
                Repeater {
                    model: view.c.loss
                    Label {
                        required property dupeLossLine modelData
                        required property int index
                        objectName: "loss-" + index
                        Layout.fillWidth: true
                        text: modelData.text
                        color: modelData.danger ? Theme.danger : Theme.text
                        font.pixelSize: 0.875 * Theme.rem
                        wrapMode: Text.Wrap
                    }
                }
            }
            Item { implicitHeight: 0.75 * Theme.rem }
        }
    }
}
