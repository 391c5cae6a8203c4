// The application menu, for desktops that show a global menu bar. A file of its own, loaded only there:
// the platform module links the widgets library, which no other start needs.
import QtQuick
import Qt.labs.platform as Platform
import Qorvane

Platform.MenuBar {
    id: bar

    required property Shell shell

    Platform.Menu {
        title: "Qorvane"
        Platform.MenuItem {
            text: qsTrId("menu.settings")
            shortcut: "Ctrl+,"
            onTriggered: bar.shell.open_settings()
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            text: qsTrId("menu.quit")
            shortcut: "Ctrl+Q"
            onTriggered: bar.shell.quit()
        }
    }
}
