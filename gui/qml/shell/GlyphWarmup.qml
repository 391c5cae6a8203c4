// Every printable ASCII character once in each face the views draw, laid out beyond the window's
// left edge for a frame soon after start-up, then dropped: the window's distance-field glyph caches
// keep them. A batch of glyphs new to a cache regrows its texture, a copy of all of it in fresh
// memory, which held the first frame of the licences dialog back by 10-30 ms; here it happens once,
// while the window is idle, and the render thread does it without blocking the interface.
import QtQuick

Loader {
    id: warmup

    required property Window window
    property int seen: 0

    x: -width - 100
    active: false
    sourceComponent: Column {
        readonly property string ascii: Array.from({ length: 95 }, (_, i) => String.fromCharCode(32 + i)).join("")
        // Never seen: nothing for a screen reader either.
        Text { text: parent.ascii; Accessible.ignored: true }
        Text { text: parent.ascii; font.weight: Font.DemiBold; Accessible.ignored: true }
        Text { text: parent.ascii; font.family: "monospace"; Accessible.ignored: true }
    }

    Connections {
        id: frames
        target: warmup.window
        // The first frame is on screen before the texts appear, so start-up is not held back. The
        // first frame swapped after that may have been prepared before them; the second was not.
        function onFrameSwapped() {
            if (!warmup.active) {
                warmup.active = true
            } else if (++warmup.seen === 2) {
                warmup.active = false
                frames.enabled = false
            } else {
                warmup.window.update()
            }
        }
    }
}
