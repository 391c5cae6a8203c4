// Where the keyboard focus goes when it is lost while this screen is shown: its control went or was
// disabled, or this screen replaced the one that had it. The newest home on show wins, so the screen
// that came last (the results after a search, the list after "Back") takes the focus.
import QtQuick
import Qorvane

QtObject {
    id: home

    // The control to focus, or the item whose first control in the Tab order is meant.
    property Item target: null
    // When set, called instead with the focus reason; true when it placed the focus (or keeps it
    // for later, as a list does while its rows change).
    property var take: null
    // A last resort (the toolbar's folder chip): the focus waits there as on a parked place, and moves
    // on to a home that is offered later (a list after its trash run).
    property bool last: false

    function shown() { return usable }
    function focus(reason) {
        if (take) return take(reason) // qmllint disable type
        let to = target
        if (!to.activeFocusOnTab) {
            // The first control inside the target.
            to = target.nextItemInFocusChain(true)
            let inside = false
            for (let it = to; it && !inside; it = it.parent) inside = it === target
            if (!inside) return false
        }
        to.forceActiveFocus(reason)
        return true
    }

    // Usable again (a list after a trash run): the guard may bring a parked focus here.
    readonly property bool usable: target !== null && target.visible && target.enabled
    onUsableChanged: if (usable) FocusHomes.offered()

    Component.onCompleted: FocusHomes.add(home)
    Component.onDestruction: FocusHomes.remove(home)
}
