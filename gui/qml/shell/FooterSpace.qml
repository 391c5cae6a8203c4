// The screen footers that exist, so the notifications can stand above the one that is shown
// instead of covering its buttons.
pragma Singleton
import QtQuick

QtObject {
    property var footers: []
    // Height of the tallest visible footer; 0 when none is shown.
    readonly property real height: {
        let h = 0
        for (const f of footers)
            if (f.visible) h = Math.max(h, f.height)
        return h
    }

    function add(footer) { footers = footers.concat([footer]) }
    function remove(footer) { footers = footers.filter(f => f !== footer) }
}
