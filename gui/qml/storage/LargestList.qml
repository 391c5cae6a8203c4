// The largest items of the focus: header, then one row per child with swatch, name, size and share.
// Pointing at a row highlights its chart segment, a click opens a folder, a right click the menu.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Rectangle {
    id: panel

    required property StorageView storage
    signal menuRequested(Item item, real x, real y)

    objectName: "list-panel"
    color: "transparent"

    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: Theme.border
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 1
        spacing: 0

        // Header.
        Item {
            Layout.fillWidth: true
            implicitHeight: head.implicitHeight + Theme.rem

            Column {
                id: head
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 0.75 * Theme.rem
                anchors.rightMargin: 0.75 * Theme.rem
                anchors.verticalCenter: parent.verticalCenter

                Label {
                    text: qsTrId("list.title")
                    font.pixelSize: 0.875 * Theme.rem
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Label {
                    objectName: "list-header"
                    width: parent.width
                    text: panel.storage.listHeader
                    elide: Text.ElideRight
                    font.pixelSize: 0.75 * Theme.rem
                    color: Theme.muted
                }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.border
            }
        }

        Item {
            id: listArea
            objectName: "list-area"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The notifications stand over the list's lower end: it leaves them room, so they cover no row.
            Layout.bottomMargin: FooterSpace.noteRoom
            clip: true

            HoverHandler {
                onHoveredChanged: if (!hovered) panel.storage.leave_list()
            }
            // Right clicks below the rows: the menu of the hovered item, else of the focus.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: mouse => panel.menuRequested(listArea, mouse.x, mouse.y)
            }

            ListView {
                id: list
                objectName: "list"
                anchors.fill: parent
                model: panel.storage.rows
                // The rows near the view are made with it, never in the background (see ResultsList:
                // a reset of the rows, as each refocus makes, while one is being made warns).
                cacheBuffer: 0
                displayMarginBeginning: 320
                displayMarginEnd: 320
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: qsTrId("list.title")
                FocusInView { flickable: list }
                // After a scan, "In chart" or a refocus the first row takes the lost focus.
                FocusHome {
                    target: list
                    take: reason => list.focusRow(0, reason)
                }

                // The current row follows the focus (see the delegate), and the keys move the focus from
                // it as in any list.
                keyNavigationEnabled: false
                // The row takes the focus before it becomes current (its delegate makes it so): Qt keeps
                // the focused item a Tab stop, so the row that leaves the Tab order must not hold it.
                function focusRow(at, reason) {
                    if (list.count === 0) return false
                    const to = Math.max(0, Math.min(at, list.count - 1))
                    list.positionViewAtIndex(to, ListView.Contain)
                    const row = list.itemAtIndex(to)
                    if (!row) return false
                    row.forceActiveFocus(reason)
                    list.currentIndex = to
                    return true
                }
                readonly property int pageRows: Math.max(1, Math.floor(height / Math.max(1, currentItem ? currentItem.height : height)))
                Keys.onPressed: event => {
                    const reason = Qt.TabFocusReason
                    if (event.key === Qt.Key_Up) list.focusRow(list.currentIndex - 1, reason)
                    else if (event.key === Qt.Key_Down) list.focusRow(list.currentIndex + 1, reason)
                    else if (event.key === Qt.Key_Home) list.focusRow(0, reason)
                    else if (event.key === Qt.Key_End) list.focusRow(list.count - 1, reason)
                    else if (event.key === Qt.Key_PageUp) list.focusRow(list.currentIndex - list.pageRows, reason)
                    else if (event.key === Qt.Key_PageDown) list.focusRow(list.currentIndex + list.pageRows, reason)
                    else return
                    event.accepted = true
                }

                // Qt 6.4's views refuse a bound footer: the file stays unbound, and these reach its ids by name.
                // qmllint disable unqualified
                delegate: Rectangle {
                    id: row

                    required property int index
                    required property int node
                    required property string name
                    required property string size
                    required property real share
                    required property color swatch
                    required property bool hovered

                    objectName: "row-" + node
                    width: ListView.view.width
                    implicitHeight: lines.implicitHeight + 0.5 * Theme.rem
                    color: hovered ? Theme.hover : "transparent"
                    // For the keyboard and a screen reader: Enter or Press opens the row as a click
                    // does, the menu key, Shift+F10 or ShowMenu opens its context menu. The list is
                    // one Tab stop, its current row; the keys above move between rows.
                    activeFocusOnTab: ListView.isCurrentItem
                    onActiveFocusChanged: if (activeFocus) ListView.view.currentIndex = index
                    Accessible.role: Accessible.Button
                    Accessible.name: row.name + ", " + row.size
                    Accessible.onPressAction: panel.storage.open_row(row.node)
                    Keys.onReturnPressed: panel.storage.open_row(row.node)
                    Keys.onEnterPressed: panel.storage.open_row(row.node)
                    Keys.onPressed: event => {
                        if (!MenuKeys.opens(event)) return
                        event.accepted = true
                        showMenu()
                    }
                    // Also the accessibility action "ShowMenu" (gui/shell/accessible_item.cpp).
                    function showMenu() {
                        panel.storage.press_row(row.node)
                        panel.menuRequested(row, 0, row.height)
                    }
                    FocusRing { control: row }

                    Column {
                        id: lines
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 0.75 * Theme.rem
                        anchors.rightMargin: 0.75 * Theme.rem
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 0.125 * Theme.rem

                        RowLayout {
                            width: parent.width
                            spacing: 0.5 * Theme.rem

                            Rectangle {
                                implicitWidth: 0.625 * Theme.rem
                                implicitHeight: 0.625 * Theme.rem
                                radius: 0.25 * Theme.rem
                                color: row.swatch
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.name
                                elide: Text.ElideMiddle
                                font.pixelSize: 0.875 * Theme.rem
                                color: Theme.text
                            }
                            Label {
                                text: row.size
                                font.pixelSize: 0.75 * Theme.rem
                                color: Theme.muted
                            }
                        }
                        // Share of the focus.
                        Rectangle {
                            width: parent.width
                            height: 0.25 * Theme.rem
                            radius: 0.25 * Theme.rem
                            color: Theme.track

                            Rectangle {
                                width: parent.width * row.share
                                height: parent.height
                                radius: parent.radius
                                color: Theme.muted
                            }
                        }
                    }

                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onEntered: panel.storage.hover_row(row.node)
                        onPositionChanged: panel.storage.hover_row(row.node)
                        onPressed: mouse => {
                            if (mouse.button === Qt.RightButton)
                                panel.storage.press_row(row.node)
                        }
                        // The menu opens as the button comes up, so the release cannot pick an entry.
                        onClicked: mouse => {
                            if (mouse.button === Qt.RightButton)
                                panel.menuRequested(row, mouse.x, mouse.y)
                            else
                                panel.storage.open_row(row.node)
                        }
                    }
                }
                // qmllint enable unqualified

                // The holder takes the line's natural height: a height bound to the line's own visibility
                // looped while the view laid the footer out.
                // qmllint disable unqualified
                footer: Item {
                    width: ListView.view.width
                    height: more.text.length > 0 ? more.implicitHeight : 0

                    Label {
                        id: more
                        objectName: "list-more"
                        visible: text.length > 0
                        width: parent.width
                        leftPadding: 0.75 * Theme.rem
                        rightPadding: 0.75 * Theme.rem
                        topPadding: 0.5 * Theme.rem
                        bottomPadding: 0.5 * Theme.rem
                        text: panel.storage.listMore
                        font.pixelSize: 0.75 * Theme.rem
                        color: Theme.muted
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
