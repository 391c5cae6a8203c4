// The screen footers that exist, so the notifications can stand above the one that is shown
// instead of covering its buttons, and the room the notifications take there, which the list
// above a footer leaves free so they cover none of its controls either.
pragma Singleton
import QtQuick
import Qorvane

QtObject {
    property var footers: []
    // Height of the tallest visible footer; 0 when none is shown.
    readonly property real height: {
        let h = 0
        for (const f of footers)
            if (f.visible) h = Math.max(h, f.height)
        return h
    }
    // Height of the shown notifications, set by their area; 0 when there are none.
    property real notes: 0
    // What a list above a footer leaves free at its bottom: the notifications and a gap either side.
    readonly property real noteRoom: notes > 0 ? notes + 1.25 * Theme.rem : 0

    function add(footer) { footers = footers.concat([footer]) }
    function remove(footer) { footers = footers.filter(f => f !== footer) }
}
