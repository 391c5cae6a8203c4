// The keys that open a context menu from the keyboard: the menu key, and Shift+F10 for the many
// keyboards that have none.
pragma Singleton
import QtQuick

QtObject {
    function opens(event) {
        return event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
    }
}
