// One copy: its check box, class marker, path below the chart root, size (similar pairs), "In chart"
// and "Show". The prefix is "m" for a file copy, "f" for a folder.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

RowLayout {
    id: member
    required property DupesView dupes
    // The list's one Tab stop, which the controls follow; none: each is in the Tab order.
    property ListTabStop tabStop: null
    Component.onCompleted: if (tabStop) tabStop.later()
    property string prefix: "m"
    property var node
    property bool embedded
    property bool checked
    property bool enabled_: true
    // Why the box is disabled, for a screen reader; empty while it can be used.
    property string lockReason
    property string path
    property var fullPath
    property string size
    property string otherNames
    readonly property color classColor: embedded ? Theme.badges.embedded : Theme.badges.standalone
    spacing: 0.5 * Theme.rem

    // The check box when it can be used, else "In chart": where the focus goes when this row takes
    // the place of one that went.
    function takeFocus() {
        if (box.enabled) box.forceActiveFocus(Qt.TabFocusReason)
        else chart.forceActiveFocus(Qt.TabFocusReason)
    }

    OutlinedCheckBox {
        id: box
        objectName: member.prefix + "-" + member.node
        activeFocusOnTab: !member.tabStop || member.tabStop.holds(objectName)
        checked: member.checked
        enabled: member.enabled_
        Accessible.name: member.path
        Accessible.description: [member.lockReason, member.otherNames].filter(s => s.length > 0).join(" ") // qmllint disable type
        // The handler toggles by the current selection; the box follows the state it reports.
        onClicked: {
            if (member.prefix === "f")
                member.dupes.toggle_folder(member.node)
            else
                member.dupes.toggle_file(member.node)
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
            text: member.embedded ? qsTrId("dupes.embedded") : qsTrId("dupes.standalone")
            font.pixelSize: 0.75 * Theme.rem
            color: member.classColor
            elide: Text.ElideRight
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        // Cut in the middle: the file name at the end is what tells the copies apart.
        Label {
            objectName: "path-" + member.prefix + "-" + member.node
            Layout.fillWidth: true
            text: member.path
            font.pixelSize: 0.875 * Theme.rem
            font.strikeout: member.checked
            color: Theme.text
            elide: Text.ElideMiddle
        }
        // A hard link or the same file through a mount: moving this name frees nothing.
        Label {
            objectName: "names-" + member.prefix + "-" + member.node
            Layout.fillWidth: true
            visible: text.length > 0
            text: member.otherNames
            font.pixelSize: 0.75 * Theme.rem
            color: Theme.muted
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    Label {
        visible: member.size.length > 0
        text: member.size
        font.pixelSize: 0.75 * Theme.rem
        color: Theme.muted
    }
    SmallButton {
        id: chart
        objectName: "chart-" + member.prefix + "-" + member.node
        activeFocusOnTab: !member.tabStop || member.tabStop.holds(objectName)
        text: qsTrId("dupes.show_in_chart")
        namePattern: qsTrId("dupes.show_in_chart_named")
        subject: member.path
        onClicked: member.dupes.show_in_chart(member.node)
    }
    SmallButton {
        objectName: "rev-" + member.prefix + "-" + member.node
        activeFocusOnTab: !member.tabStop || member.tabStop.holds(objectName)
        text: qsTrId("dupes.reveal")
        namePattern: qsTrId("dupes.reveal_named")
        subject: member.path
        onClicked: member.dupes.reveal(member.fullPath)
    }
}
