// Keeps the keyboard focus in a list whose rows change under it. A control that is disabled (during a
// trash run) or whose row goes loses the focus without the user moving it; it comes back, once the
// list's rows have changed, to the same control when it is there and usable, else to the row that took
// the place of the one that went (its delegate's takeFocus()), else to the list itself.
import QtQuick

QtObject {
    id: keeper

    required property ListView list
    // When the list is one Tab stop, its rows' controls are out of the Tab order: it finds a row's first.
    property ListTabStop tabStop: null
    function firstControl(delegate) {
        if (tabStop && tabStop.active) return tabStop.usable(delegate)[0] ?? null
        return delegate.activeFocusOnTab ? delegate : delegate.nextItemInFocusChain(true)
    }
    // The control inside the list that had the focus, its row, and whether the focus was lost from it.
    property string name: ""
    property int row: -1
    property bool lost: false
    // Where rows last went (-1: none since the list was made): a control that is lost after a move to
    // the trash goes to the row that took their place, the next one.
    property int removedAt: -1
    // The first row removed in the update going on (-1: none). Rows keyed by their position (the
    // duplicate cards' heads) make one update remove rows in several places, the last at the end:
    // rows went where the first removal is.
    property int removingAt: -1
    // A control's object name the list's home focus goes to once, when a row holds it ("Back" to the
    // list: the row that was opened), and that row's index to bring it into view first.
    property string homeName: ""
    property int homeRow: -1
    // The focus is on a row home() placed it on, not one the user chose: when rows go (a move to the
    // trash ends), it goes on to the row that took their place.
    property bool placed: false
    property bool placing: false
    property Item placedOn: null
    // Where the focus goes while the list has no rows (the screen's first action); the list itself
    // when null.
    property Item emptyHome: null
    function toEmptyHome(reason) {
        if (!emptyHome || !emptyHome.visible || !emptyHome.enabled) return false
        emptyHome.forceActiveFocus(reason)
        return true
    }

    // The row that holds the item; null outside the rows, in the list's header (a short window's
    // band) and footer too.
    function rowOf(item) {
        for (let it = item; it; it = it.parent)
            if (it.parent === list.contentItem) return it === list.headerItem || it === list.footerItem ? null : it
        return null
    }
    // No item, the list, or a scope around it: where the focus falls back to when its item goes.
    function around(item) {
        if (!item) return true
        for (let it = list; it; it = it.parent)
            if (it === item) return true
        return false
    }
    function find(item, wanted) {
        if (!item) return null
        if (item.objectName === wanted && item.visible) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], wanted)
            if (found) return found
        }
        return null
    }
    function restore() {
        if (!lost) return
        // The list left the window (its screen was replaced), or someone placed the focus meanwhile
        // (the screen that replaces it focused its own control).
        const now = list.Window.window ? list.Window.window.activeFocusItem : null
        if (!now || (now.activeFocusOnTab && !rowOf(now) && !around(now))) {
            lost = false
            return
        }
        const same = name.length > 0 ? find(list.contentItem, name) : null
        if (same && same.enabled) {
            same.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        if (same) return  // still there but disabled: wait for it
        list.forceLayout()
        if (list.count === 0) {
            lost = false
            if (!toEmptyHome(Qt.TabFocusReason)) list.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        const at = Math.max(0, Math.min(row, list.count - 1))
        list.positionViewAtIndex(at, ListView.Contain)
        const delegate = list.itemAtIndex(at)
        if (delegate && delegate.takeFocus) delegate.takeFocus() // qmllint disable type
        if (!delegate || !rowOf(list.Window.window.activeFocusItem)) {
            lost = false
            list.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    function later() { if (lost) Qt.callLater(keeper.restore) } // qmllint disable type
    // Places the focus for the window's guard (FocusHome.take): the lost control's own rule while it
    // applies, else the named control, else the row where rows last went, else the first row.
    function home(reason) {
        if (lost) {
            restore()
            return true
        }
        if (list.count === 0) return toEmptyHome(reason)
        if (homeName.length > 0) {
            if (homeRow >= 0) list.positionViewAtIndex(Math.min(homeRow, list.count - 1), ListView.Contain)
            const named = find(list.contentItem, homeName)
            homeName = ""
            if (named && named.enabled) {
                named.forceActiveFocus(reason)
                return true
            }
        }
        return placeAt(removedAt, reason)
    }
    // Whether the row is wholly in view, so that focusing it does not scroll the list.
    function wholly(at) {
        const d = list.itemAtIndex(at)
        return d !== null && d.y >= list.contentY && d.y + d.height <= list.contentY + list.height
    }
    // The row itself when it is in view, else the nearest one in view above it, else below: the list
    // stays where the user left it.
    function nearestShown(at) {
        for (let i = at; i >= 0; --i)
            if (wholly(i)) return i
        for (let i = at + 1; i < list.count; ++i)
            if (wholly(i)) return i
        return at
    }
    // Focuses row `at` (its delegate's takeFocus(), else its first control) in view, or the nearest
    // one on from it in the direction `step` that has a control. True when a row took the focus.
    function focusRow(at, step, reason) {
        for (let i = at; i >= 0 && i < list.count; i += step) {
            list.positionViewAtIndex(i, ListView.Contain)
            const delegate = list.itemAtIndex(i)
            if (!delegate) continue
            if (delegate.takeFocus) {
                delegate.takeFocus(reason) // qmllint disable type
            } else {
                const to = firstControl(delegate)
                if (to && rowOf(to) === delegate) to.forceActiveFocus(reason)
            }
            if (rowOf(list.Window.window.activeFocusItem) === delegate) return true
        }
        return false
    }
    function placeAt(row, reason) {
        // The view lays changed rows out once a frame: until then an index can name a row that went.
        list.forceLayout()
        const at = nearestShown(Math.max(0, Math.min(row, list.count - 1)))
        if (!wholly(at)) list.positionViewAtIndex(at, ListView.Contain)
        const delegate = list.itemAtIndex(at)
        if (!delegate) return false
        placing = true
        if (delegate.takeFocus) {
            delegate.takeFocus(reason)
        } else {
            // The row, or its first control.
            const to = firstControl(delegate)
            if (!to || rowOf(to) !== delegate) return false
            to.forceActiveFocus(reason)
        }
        placing = false
        const focused = list.Window.window.activeFocusItem
        placed = rowOf(focused) !== null && focused.activeFocusOnTab
        placedOn = placed ? focused : null
        return placed
    }

    readonly property Connections focusWatch: Connections {
        target: keeper.list.Window.window
        function onActiveFocusItemChanged() {
            const focused = keeper.list.Window.window.activeFocusItem
            // A dialog or menu holds it for a while; it comes back to the window's root.
            for (let it = focused; it; it = it.parent)
                if (String(it).startsWith("QQuickPopupItem")) return
            const row = keeper.rowOf(focused)
            // The same control again (the footer hands the focus to the list, which gives it back)
            // is no choice of the user's.
            if (!keeper.placing && focused !== keeper.placedOn) keeper.placed = false
            if (row) {
                keeper.name = focused.objectName
                keeper.row = row.index
                keeper.lost = false
            } else if (keeper.around(focused)) {
                // Gone or disabled under the focus: nobody chose another control. The rows may have
                // changed already, or change next.
                keeper.lost = keeper.name.length > 0 || keeper.lost
                keeper.later()
            } else {
                keeper.name = ""
                keeper.lost = false
            }
        }
    }
    readonly property Connections modelWatch: Connections {
        target: keeper.list.model
        function onRowsRemoved(parent, first, last) {
            if (keeper.removingAt < 0) Qt.callLater(() => { keeper.removingAt = -1 }) // qmllint disable type
            keeper.removingAt = keeper.removingAt < 0 ? first : Math.min(keeper.removingAt, first)
            keeper.removedAt = keeper.removingAt
            const at = keeper.removedAt
            if (keeper.placed) Qt.callLater(() => { if (keeper.placed) keeper.placeAt(at, Qt.OtherFocusReason) }) // qmllint disable type
            if (keeper.row > last) keeper.row -= last - first + 1
            else if (keeper.row >= first) keeper.row = first
            keeper.later()
            FocusHomes.offered()
        }
        function onRowsInserted(parent, first, last) {
            if (keeper.row >= first) keeper.row += last - first + 1
            keeper.later()
            FocusHomes.offered()
        }
        // Rows that change may become usable again: a focus parked elsewhere comes back.
        function onDataChanged() {
            keeper.later()
            FocusHomes.offered()
        }
        function onModelReset() {
            keeper.later()
            FocusHomes.offered()
        }
    }
}
