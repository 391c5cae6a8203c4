// Makes a list whose rows hold several controls each one Tab stop, so that Tab goes past it to what
// follows (the footer's actions) however many rows it has. Each control of the rows binds its place
// in the Tab order to holds(its name): only the control named `current` is in it, so a row the view
// makes at any time is right as it is made, and no pass over the rows can miss one. `current` is the
// control that had the focus last while it is there and can take the focus (the same control in a
// row made anew has its name), else the first usable control of the topmost row in view. The names
// are the rows' own, one control each.
import QtQuick

QtObject {
    id: stops

    required property ListView list
    // Off: every control of the rows stays in the Tab order.
    property bool active: true
    // The name of the control of the rows that had the focus last.
    property string lastName: ""
    // The name of the one control of the rows in the Tab order; empty without rows.
    property string current: ""

    function holds(name) { return !stops.active || name === stops.current }

    // A control: Qt Quick Controls keep their focus policy when they leave the Tab order.
    function isControl(item) { return item.focusPolicy !== undefined && (item.focusPolicy & Qt.TabFocus) !== 0 }
    function isRow(item) { return item !== list.headerItem && item !== list.footerItem }
    // A row's shown controls in the order Tab would take them.
    function controls(item, out) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (!c.visible) continue
            if (isControl(c)) out.push(c)
            else controls(c, out)
        }
        return out
    }
    function usable(row) { return controls(row, []).filter(c => c.enabled) } // qmllint disable type
    function rowOf(item) {
        for (let it = item; it; it = it.parent)
            if (it.parent === list.contentItem) return isRow(it) ? it : null
        return null
    }
    function focused() { return list.Window.window ? list.Window.window.activeFocusItem : null }
    // The usable control named `name` in the rows, else the first usable control of the topmost row
    // in view, else of the topmost row; null without rows.
    function pick(name) {
        const rows = list.contentItem.children
        let shown = null, shownY = Infinity, any = null, anyY = Infinity
        for (let i = 0; i < rows.length; ++i) {
            const r = rows[i]
            if (!isRow(r) || !r.visible) continue
            const all = usable(r)
            if (all.length === 0) continue
            const named = name.length > 0 ? all.find(c => c.objectName === name) : undefined // qmllint disable type
            if (named) return named
            if (r.y < anyY) {
                any = all[0]
                anyY = r.y
            }
            if (r.y < shownY && r.y + r.height > list.contentY && r.y < list.contentY + list.height) {
                shown = all[0]
                shownY = r.y
            }
        }
        return shown ?? any
    }
    function update() {
        if (!active) return
        const now = focused()
        if (now && now.objectName.length > 0 && isControl(now) && rowOf(now)) lastName = now.objectName
        const to = pick(lastName)
        current = to ? to.objectName : ""
    }
    function later() { Qt.callLater(stops.update) } // qmllint disable type

    // The control `step` places on from the focused one within its row; false at either end.
    function next(step, reason) {
        const now = focused()
        const row = rowOf(now)
        if (!row) return false
        const all = usable(row)
        const at = all.indexOf(now)
        if (at < 0 || at + step < 0 || at + step >= all.length) return false
        all[at + step].forceActiveFocus(reason)
        return true
    }
    // The focused row's buttons, for its context menu.
    function buttons() {
        const row = rowOf(focused())
        return row ? controls(row, []).filter(c => !c.checkable && c.text !== undefined) : [] // qmllint disable type
    }

    Component.onCompleted: later()
    onActiveChanged: later()
    readonly property Connections focusWatch: Connections {
        target: stops.list.Window.window
        // At once: the next Tab goes on from the control the focus is on.
        function onActiveFocusItemChanged() { stops.update() }
    }
    readonly property Connections viewWatch: Connections {
        target: stops.list
        // Rows come and go, and scroll into view: the stop's row may have gone.
        function onCountChanged() { stops.later() }
        function onContentYChanged() { stops.later() }
        function onHeightChanged() { stops.later() }
    }
    readonly property Connections rowsWatch: Connections {
        target: stops.list.contentItem
        function onChildrenChanged() { stops.later() }
    }
}
