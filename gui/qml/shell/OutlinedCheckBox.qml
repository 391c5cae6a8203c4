// A check box whose outline stays visible on dark cards (Fusion draws it from the window colour),
// filled with the accent colour when checked, with a focus ring for the keyboard.
// It shows the state it is bound to and never changes it itself: a click, Space, or the accessibility
// actions Press and Toggle emit clicked() with `checked` unchanged, the handler asks for !checked,
// and the binding shows what was decided. (A box that flipped itself would lose its binding, and
// could show a tick the selection does not have.)
import QtQuick
import QtQuick.Controls
import Qorvane

CheckBox {
    id: box
    padding: 2
    nextCheckState: () => box.checkState
    palette.windowText: enabled ? Theme.roles.windowText : Theme.disabledText
    // Qt's own Press and Toggle flip `checked` without a click.
    Accessible.onPressAction: if (box.enabled) box.clicked()
    Accessible.onToggleAction: if (box.enabled) box.clicked()
    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: box.leftPadding
        y: (box.height - height) / 2
        radius: 3
        // Disabled: a grey box in the muted colour, not a faded one, so it can still be read.
        color: box.checked ? (box.enabled ? Theme.accent : Theme.muted) : (box.enabled ? "transparent" : Theme.track)
        border.width: 1
        border.color: box.checked && box.enabled ? Theme.accent : Theme.muted
        // The ring of every control, around the box so that its state still reads.
        FocusRing { control: box; outside: true }
        // A dash while partly ticked.
        Rectangle {
            anchors.centerIn: parent
            visible: box.checkState === Qt.PartiallyChecked
            width: 8
            height: 2
            radius: 1
            color: box.enabled ? Theme.accent : Theme.muted
        }
        Text {
            anchors.centerIn: parent
            visible: box.checked
            text: "\u2713"
            color: box.enabled ? Theme.onFill : Theme.card
            font.pixelSize: 12
            font.bold: true
        }
    }
}
