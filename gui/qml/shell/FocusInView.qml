// Keeps the keyboard focus in view: when it moves to an item inside the flickable's content, the
// content scrolls just far enough to show that item. Lists build rows beyond their edges (the cache
// and reused rows), and Tab reaches those too.
import QtQuick
import Qorvane

QtObject {
    id: follower

    required property Flickable flickable
    readonly property real margin: 0.5 * Theme.rem

    function reveal(item) {
        const f = follower.flickable
        let inside = item
        while (inside && inside !== f.contentItem) inside = inside.parent
        if (!inside) return
        const top = item.mapToItem(f.contentItem, 0, 0).y
        let y = f.contentY
        if (top - margin < y) y = top - margin
        else if (top + item.height + margin > y + f.height) y = top + item.height + margin - f.height
        const first = f.originY - f.topMargin
        const last = f.originY + f.contentHeight + f.bottomMargin - f.height
        f.contentY = Math.max(first, Math.min(y, Math.max(first, last)))
    }

    readonly property Connections watcher: Connections {
        target: follower.flickable ? follower.flickable.Window.window : null
        function onActiveFocusItemChanged() { follower.reveal(follower.flickable.Window.window.activeFocusItem) }
    }
    // A view that shrinks (room left for the notifications, a smaller window) keeps the focus shown.
    readonly property Connections shrink: Connections {
        target: follower.flickable
        function onHeightChanged() {
            const window = follower.flickable.Window.window
            if (window && window.activeFocusItem) follower.reveal(window.activeFocusItem)
        }
    }
}
