// The places the keyboard focus goes back to when it is lost, newest last: each screen on show names
// where its user's next step is (see FocusHome), and the window's FocusGuard asks them in turn.
pragma Singleton
import QtQuick

QtObject {
    property var homes: []
    // A home came, or its target became usable again (a list after a trash run).
    signal offered

    function add(home) {
        homes = homes.concat([home])
        offered()
    }
    function remove(home) { homes = homes.filter(h => h !== home) }
}
