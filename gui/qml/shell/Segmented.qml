// A pill-shaped row of buttons; the one whose value equals `selected` is raised and reported checked.
// Each button is named controlId-<index>, and a click reports its value even when it is already
// selected. A screen reader hears radio buttons, or page tabs when `tabs` is set, with the chosen
// one checked or selected; with a `groupName`, inside a group of that name.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Qorvane

Rectangle {
    id: pill

    property string controlId
    // [{ label, icon, tooltip, name, value }]: all but value may be left out. name: what a screen
    // reader calls the segment where its label alone is not clear (else the tooltip, else the label).
    property var segments: []
    property var selected
    // The segments switch between pages: announced as tabs instead of radio buttons.
    property bool tabs: false
    // The label the row stands beside, for a screen reader.
    property string groupName
    signal activated(var value)

    objectName: controlId
    implicitWidth: row.implicitWidth + 4
    implicitHeight: row.implicitHeight + 4
    radius: 7
    color: Theme.track
    Accessible.role: groupName.length > 0 ? Accessible.Grouping : Accessible.NoRole
    Accessible.name: groupName
    Accessible.ignored: groupName.length === 0

    Row {
        id: row
        x: 2
        y: 2
        spacing: 2

        Repeater {
            model: pill.segments

            PushButton {
                id: seg

                required property var modelData
                required property int index
                readonly property bool isSelected: modelData.value === pill.selected
                readonly property bool hasLabel: (modelData.label ?? "").length > 0

                objectName: pill.controlId + "-" + index
                flat: true
                checkable: false
                text: modelData.label ?? ""
                icon.source: modelData.icon ?? ""
                icon.width: 14
                icon.height: 14
                icon.color: isSelected ? Theme.selectedText : Theme.muted
                palette.buttonText: isSelected ? Theme.selectedText : Theme.muted
                display: hasLabel ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
                implicitHeight: hasLabel ? Math.max(24, implicitContentHeight + 8) : 24
                implicitWidth: hasLabel ? implicitContentWidth + 20 : 24
                padding: hasLabel ? 4 : 0
                leftPadding: hasLabel ? 10 : 0
                rightPadding: hasLabel ? 10 : 0
                font.pixelSize: 0.875 * Theme.rem
                Accessible.name: modelData.name ?? modelData.tooltip ?? text
                // Read by the window's accessibility interface (gui/shell/accessible_item.cpp).
                readonly property int accessibleChoice: pill.tabs ? Accessible.PageTab : Accessible.RadioButton
                Accessible.selected: isSelected
                // A radio button's action is Toggle: it chooses, as a click does.
                Accessible.onToggleAction: if (seg.enabled) seg.clicked()
                ToolTip.text: modelData.tooltip ?? ""
                ToolTip.visible: hovered && (modelData.tooltip ?? "").length > 0

                background: Item {
                    // One soft shadow under the raised segment.
                    Rectangle {
                        visible: seg.isSelected
                        anchors.fill: parent
                        anchors.topMargin: 1
                        anchors.bottomMargin: -1
                        radius: 5
                        color: Theme.segmentShadow
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 5
                        color: seg.isSelected ? Theme.raised : (seg.hovered ? Theme.hover : "transparent")
                        FocusRing { control: seg }
                    }
                }

                onClicked: pill.activated(modelData.value)
                // The raised segment is the chosen one, for a screen reader too. Bound here: the
                // button reports itself unchecked as it completes, over a binding made earlier.
                Component.onCompleted: {
                    Accessible.checkable = true
                    Accessible.checked = Qt.binding(() => seg.isSelected)
                }
            }
        }
    }
}
