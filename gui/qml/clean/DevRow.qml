// One finding: check box, rule badge, path, age, size, "In chart" and "Show"; below it how the folder
// comes back, in the danger colour why it needs a second look, and whether its project is active.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

ColumnLayout {
    id: item
    required property DevView dev
    // The list's one Tab stop, which the controls follow; none: each is in the Tab order.
    property ListTabStop tabStop: null
    Component.onCompleted: if (tabStop) tabStop.later()
    required property var row
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 0.125 * Theme.rem
        spacing: 0.5 * Theme.rem
        OutlinedCheckBox {
            objectName: "c-" + item.row.node
            activeFocusOnTab: !item.tabStop || item.tabStop.holds(objectName)
            checked: item.row.selected
            enabled: !item.dev.trashing
            Accessible.name: item.row.badge + " " + item.row.path
            // The handler toggles by the current selection; the box follows the state it reports.
            onClicked: item.dev.toggle(item.row.node)
        }
        Badge {
            text: item.row.badge
            color: Theme.badges.clean
        }
        Label {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            text: item.row.path
            font.pixelSize: 0.875 * Theme.rem
            font.strikeout: item.row.selected
            color: Theme.text
            elide: Text.ElideMiddle
        }
        Label {
            visible: item.row.age.length > 0
            text: item.row.age
            font.pixelSize: 0.75 * Theme.rem
            color: Theme.muted
        }
        Label {
            text: item.row.size
            font.pixelSize: 0.875 * Theme.rem
            color: Theme.text
        }
        OutlineButton {
            objectName: "chart-c-" + item.row.node
            activeFocusOnTab: !item.tabStop || item.tabStop.holds(objectName)
            text: qsTrId("dupes.show_in_chart")
            font.pixelSize: 0.75 * Theme.rem
            topPadding: 2
            bottomPadding: 2
            Accessible.name: qsTrId("dupes.show_in_chart_named").replace("%{name}", () => item.row.path)
            onClicked: item.dev.show_in_chart(item.row.node)
        }
        OutlineButton {
            objectName: "rev-c-" + item.row.node
            activeFocusOnTab: !item.tabStop || item.tabStop.holds(objectName)
            text: qsTrId("dupes.reveal")
            font.pixelSize: 0.75 * Theme.rem
            topPadding: 2
            bottomPadding: 2
            Accessible.name: qsTrId("dupes.reveal_named").replace("%{name}", () => item.row.path)
            onClicked: item.dev.reveal(item.row.fullPath)
        }
    }
    // How the folder comes back, then the reasons: both read in full, wrapping onto a second line
    // when the row is narrow.
    Flow {
        Layout.fillWidth: true
        Layout.leftMargin: 26
        Layout.bottomMargin: 0.125 * Theme.rem
        spacing: 0.5 * Theme.rem
        Label {
            width: Math.min(implicitWidth, parent.width)
            text: item.row.hint
            font.pixelSize: 0.75 * Theme.rem
            color: Theme.muted
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "labels-c-" + item.row.node
            width: Math.min(implicitWidth, parent.width)
            visible: item.row.labels.length > 0
            text: item.row.labels
            font.pixelSize: 0.75 * Theme.rem
            color: Theme.danger
            wrapMode: Text.Wrap
            // Why the Git check failed, on hover and for a screen reader.
            Accessible.description: item.row.why
            ToolTip.text: item.row.why
            ToolTip.visible: whyHover.hovered && item.row.why.length > 0
            ToolTip.delay: 500
            HoverHandler {
                id: whyHover
            }
        }
        Label {
            objectName: "note-c-" + item.row.node
            width: Math.min(implicitWidth, parent.width)
            visible: item.row.note.length > 0
            text: item.row.note
            font.pixelSize: 0.75 * Theme.rem
            color: Theme.text
            wrapMode: Text.Wrap
        }
    }
}
