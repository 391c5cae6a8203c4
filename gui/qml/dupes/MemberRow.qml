// One copy: its check box, class marker, path below the chart root, size (similar pairs), "In chart"
// and "Show". The prefix is "m" for a file copy, "f" for a folder.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

RowLayout {
    id: member
    required property DupesView dupes
    required property var row
    property string prefix: "m"
    readonly property color classColor: row.embedded ? Qt.hsla(0.0, 0.7, Theme.dark ? 0.6 : 0.45, 1)
                                                     : Qt.hsla(0.36, 0.6, Theme.dark ? 0.55 : 0.35, 1)
    spacing: 0.5 * Theme.rem

    OutlinedCheckBox {
        objectName: member.prefix + "-" + member.row.node
        checked: member.row.checked
        enabled: member.row.enabled
        Accessible.name: member.row.path
        Accessible.description: member.row.otherNames || ""
        // The handler toggles by the current selection; the box follows the state it reports.
        onClicked: {
            if (member.prefix === "f")
                member.dupes.toggle_folder(member.row.node)
            else
                member.dupes.toggle_file(member.row.node)
        }
    }
    RowLayout {
        Layout.preferredWidth: 110
        Layout.minimumWidth: 110
        Layout.maximumWidth: 110
        spacing: 0.25 * Theme.rem
        Rectangle {
            width: 0.5 * Theme.rem
            height: width
            radius: width / 2
            color: member.classColor
        }
        Label {
            Layout.fillWidth: true
            text: member.row.embedded ? qsTrId("dupes.embedded") : qsTrId("dupes.standalone")
            font.pixelSize: 0.75 * Theme.rem
            color: member.classColor
            elide: Text.ElideRight
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Label {
            Layout.fillWidth: true
            text: member.row.path
            font.pixelSize: 0.875 * Theme.rem
            font.strikeout: member.row.checked
            color: Theme.text
            elide: Text.ElideRight
        }
        // A hard link or the same file through a mount: moving this name frees nothing.
        Label {
            objectName: "names-" + member.prefix + "-" + member.row.node
            Layout.fillWidth: true
            visible: text.length > 0
            text: member.row.otherNames || ""
            font.pixelSize: 0.75 * Theme.rem
            color: Theme.muted
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    Label {
        visible: member.row.size.length > 0
        text: member.row.size
        font.pixelSize: 0.75 * Theme.rem
        color: Theme.muted
    }
    PushButton {
        objectName: "chart-" + member.prefix + "-" + member.row.node
        text: qsTrId("dupes.show_in_chart")
        font.pixelSize: 0.875 * Theme.rem
        topPadding: 2
        bottomPadding: 2
        Accessible.name: text + " " + member.row.path
        onClicked: member.dupes.show_in_chart(member.row.node)
    }
    PushButton {
        objectName: "rev-" + member.prefix + "-" + member.row.node
        text: qsTrId("dupes.reveal")
        font.pixelSize: 0.875 * Theme.rem
        topPadding: 2
        bottomPadding: 2
        Accessible.name: text + " " + member.row.path
        onClicked: member.dupes.reveal(member.row.fullPath)
    }
}
