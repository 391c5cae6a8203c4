// A screen's list of results, which every mode fills with its own row delegate: inset by the screen's
// margins, clear of the notifications, with a scroll bar, and below the rows the line that tells what
// is not shown (hidden while empty).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

ListView {
    id: list
    property string moreText
    property string moreName
    // What a screen reader calls the list, and its scroll bar.
    property string title
    // What a screen reader takes it for: a list of rows, or (System) a pane of cards.
    property int accessibleRole: Accessible.List
    // Every row is made at once, not only those near the view: for a few long cards, so the keyboard
    // and a screen reader reach each of their controls wherever it lies. Rows beyond the view's
    // margins are made with it; a cache buffer would make them later.
    property bool allRows: false
    readonly property int allRowsMargin: 1000000
    // Else the rows within this of the view are made with it too, never in the background: Qt 6.4's
    // view keeps the index of a row it is still making across a reset of the model and then cancels
    // that index in the new rows ("DelegateModel::cancel: index out range"). As far as Qt's own cache
    // buffer reaches.
    readonly property int nearRowsMargin: 320
    cacheBuffer: 0
    // One Tab stop for all the rows' controls, for rows of several controls each: each control binds
    // its activeFocusOnTab to tabStop.holds(its objectName) (see ListTabStop).
    property bool oneStop: false
    readonly property ListTabStop tabStop: roving
    displayMarginBeginning: allRows ? allRowsMargin : nearRowsMargin
    displayMarginEnd: allRows ? allRowsMargin : nearRowsMargin

    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.bottomMargin: FooterSpace.noteRoom
    clip: true
    topMargin: 0.5 * Theme.rem
    bottomMargin: 0.5 * Theme.rem
    leftMargin: Theme.rem
    rightMargin: Theme.rem
    ScrollBar.vertical: ScrollBar {}
    Accessible.role: list.accessibleRole
    Accessible.name: list.title
    // A header that comes, goes or grows (a short window moves a screen's band into its list) is laid
    // out above the first row, and the list would keep its place below it: a list that showed its
    // beginning keeps showing it, header and all.
    property bool atStart: true
    onContentYChanged: atStart = contentY <= originY - topMargin + 1
    onOriginYChanged: if (atStart) contentY = originY - topMargin
    // The focus follows the keyboard into the rows.
    FocusInView { flickable: list }
    // A tick, a filter or a trash run changes rows under the focus: it stays, or moves on.
    ListFocus { id: keeper; list: list; tabStop: roving }
    // Where the focus goes when its control went or its screen came: see ListFocus.home.
    FocusHome { target: list; take: reason => keeper.home(reason) }
    property alias homeName: keeper.homeName
    property alias homeRow: keeper.homeRow
    // The control the focus goes to while there are no rows: the screen's first action.
    property alias emptyHome: keeper.emptyHome
    ListTabStop { id: roving; list: list; active: list.oneStop }
    // The arrows go to the row above or below, Home and End to either end, the Page keys a view's
    // height on: the focus moves with the view, never left on a row scrolled away. With one stop,
    // Left and Right go between the controls of a row, and the menu key or Shift+F10 lists its buttons.
    readonly property int pageRows: count > 0 ? Math.max(1, Math.floor(height / Math.max(1, contentHeight / count))) : 1
    Keys.onPressed: event => {
        if (list.oneStop && MenuKeys.opens(event)) {
            event.accepted = list.showRowMenu()
            return
        }
        const at = keeper.rowOf(list.Window.window.activeFocusItem)?.index ?? -1
        let to = -1, step = 1
        switch (event.key) {
        case Qt.Key_Home: to = 0; break
        case Qt.Key_End: to = list.count - 1; step = -1; break
        case Qt.Key_Up: to = at - 1; step = -1; break
        case Qt.Key_Down: to = at < 0 ? 0 : at + 1; break
        case Qt.Key_PageUp: to = Math.max(0, at - list.pageRows); step = -1; break
        case Qt.Key_PageDown: to = Math.min(list.count - 1, (at < 0 ? 0 : at) + list.pageRows); break
        case Qt.Key_Left:
        case Qt.Key_Right:
            if (!list.oneStop) return
            event.accepted = true
            roving.next(event.key === Qt.Key_Left ? -1 : 1, Qt.TabFocusReason)
            return
        default: return
        }
        event.accepted = true
        if (to >= 0 && to < list.count) keeper.focusRow(to, step, Qt.TabFocusReason)
    }
    function showRowMenu() {
        const buttons = roving.buttons()
        if (buttons.length === 0) return false
        const at = list.Window.window.activeFocusItem
        rowMenu.buttons = buttons
        rowMenu.popup(at, 0, at.height)
        return true
    }
    Menu {
        id: rowMenu
        objectName: list.objectName + "-menu"
        title: list.title
        property var buttons: []
        Instantiator {
            model: rowMenu.buttons
            delegate: ThemeMenuItem {
                required property var modelData
                objectName: "menu-" + modelData.objectName
                text: modelData.text
                enabled: modelData.enabled
                onTriggered: modelData.clicked()
            }
            onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => rowMenu.removeItem(object)
        }
    }
    // Qt 6.4's views refuse bound headers and footers, so this stays unbound and reaches this file's ids by name.
    // qmllint disable unqualified
    footer: Label {
        objectName: list.moreName
        visible: list.moreText.length > 0
        height: visible ? implicitHeight + Theme.rem : 0
        topPadding: 0.5 * Theme.rem
        bottomPadding: 0.5 * Theme.rem
        text: list.moreText
        font.pixelSize: 0.875 * Theme.rem
        color: Theme.muted
    }
    // qmllint enable unqualified
}
