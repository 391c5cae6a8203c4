// A pill-shaped row of buttons; the one whose value equals `selected` is raised and reported checked.
// Each button is named controlId-<index>, and a click reports its value even when it is already
// selected. A screen reader hears radio buttons, or page tabs when `tabs` is set, with the chosen
// one checked or selected; with a `groupName`, inside a group of that name. The row is one Tab stop,
// its chosen segment; the arrows, Home and End move along the row and choose as they go.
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

    // The segment that takes Tab: the chosen one, else the first.
    readonly property int tabIndex: Math.max(0, segments.findIndex(s => s.value === selected))
    // Gives the row's Tab stop the focus.
    function takeFocus(reason) {
        const seg = repeater.itemAt(tabIndex)
        if (seg) seg.forceActiveFocus(reason)
    }
    // Chooses the segment `step` places from `from` (wrapping), or the first or last one, and moves the
    // keyboard focus there.
    function step(from, key) {
        const n = segments.length
        if (n === 0) return false
        let to
        if (key === Qt.Key_Left || key === Qt.Key_Up) to = (from - 1 + n) % n
        else if (key === Qt.Key_Right || key === Qt.Key_Down) to = (from + 1) % n
        else if (key === Qt.Key_Home) to = 0
        else if (key === Qt.Key_End) to = n - 1
        else return false
        // Focused first: Qt keeps the focused item a Tab stop, so the segment that leaves the Tab
        // order must no longer hold the focus when the choice moves on.
        const seg = repeater.itemAt(to)
        if (seg) seg.forceActiveFocus(Qt.TabFocusReason)
        if (to !== from) activated(segments[to].value)
        return true
    }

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
            id: repeater
            model: pill.segments
            // New segments (a language change makes them again) take the focus where it was.
            property int refocus: -1
            onItemRemoved: (index, item) => { if (item.activeFocus) refocus = index }
            onItemAdded: (index, item) => {
                if (index !== refocus) return
                refocus = -1
                item.forceActiveFocus(InputKind.keyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
            }

            PushButton {
                id: seg

                required property var modelData
                required property int index
                readonly property bool isSelected: modelData.value === pill.selected
                readonly property bool hasLabel: (modelData.label ?? "").length > 0

                objectName: pill.controlId + "-" + index
                flat: true
                // One Tab stop for the row; a click still focuses the segment it chooses.
                focusPolicy: index === pill.tabIndex ? Qt.StrongFocus : Qt.ClickFocus
                Keys.onPressed: event => { event.accepted = pill.step(seg.index, event.key) }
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

                ringInBackground: true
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
