// The open-source packages with their licence texts: search, the matching rows on the left, the shown
// package's details on the right. It opens over the settings dialog, which stays beneath.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Qorvane

ModalDialog {
    id: dialog

    objectName: "licenses-dialog"
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(Theme.rem, Math.round((parent.height - height) / 2)) : 0
    width: Math.min(920, parent ? parent.width - 2 * Theme.rem : 920)
    // The lists take what a small window leaves.
    height: Math.min(implicitHeight, parent ? parent.height - 2 * Theme.rem : implicitHeight)
    focus: true
    closePolicy: Popup.CloseOnEscape
    // Over the settings dialog, which has dimmed the window already.
    shade: Theme.dimAbove
    topPadding: 0.75 * Theme.rem
    title: qsTrId("licenses.title")
    onOpened: search.forceActiveFocus()
    onClosed: destroy()
    // No buttons: without this the style's empty, hidden button box stays in the accessibility tree.
    footer: null

    LicenseView {
        id: view
        window: dialog.parent ? dialog.parent.Window.window : null
    }

    header: DialogHeader {
        text: dialog.title
        closeName: "licenses-close"
        onCloseClicked: dialog.close()
    }

    contentItem: ColumnLayout {
        spacing: 0.75 * Theme.rem

        Label {
            objectName: "lic-summary"
            Layout.fillWidth: true
            text: qsTrId("licenses.summary").replace("%{count}", String(view.count))
            font.pixelSize: 0.875 * Theme.rem
            color: Theme.muted
            wrapMode: Text.Wrap
        }

        TextField {
            id: search
            objectName: "lic-search"
            Layout.fillWidth: true
            placeholderText: qsTrId("licenses.search")
            Accessible.name: qsTrId("licenses.search")
            leftPadding: 28
            font.pixelSize: 0.875 * Theme.rem
            onTextChanged: view.search(text)
            // Tinted: the icon's own black stroke vanished on the dark field.
            IconImage {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                source: "qrc:/icons/search.svg"
                sourceSize.width: 28
                sourceSize.height: 28
                color: Theme.muted
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 440
            spacing: 0.75 * Theme.rem

            Rectangle {
                Layout.preferredWidth: 240
                Layout.fillHeight: true
                radius: 6
                color: "transparent"
                border.width: 1
                border.color: Theme.border

                ListView {
                    id: list
                    objectName: "lic-list"
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    spacing: 0.125 * Theme.rem
                    model: view.rowModel
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    Accessible.role: Accessible.List
                    Accessible.name: qsTrId("licenses.packages")
                    FocusInView { flickable: list }
                    // The focused row is the current one, and the keys that move it show the package
                    // they land on, as a click does.
                    keyNavigationEnabled: false
                    readonly property int pageRows: Math.max(1, Math.floor(height / Math.max(1, currentItem ? currentItem.height : height)))
                    // The row takes the focus before it becomes current: the row that had it stops
                    // being the Tab stop only once it has lost it.
                    function showRow(at) {
                        if (count === 0) return
                        const to = Math.max(0, Math.min(at, count - 1))
                        positionViewAtIndex(to, ListView.Contain)
                        const row = itemAtIndex(to)
                        if (!row) return
                        row.forceActiveFocus(Qt.TabFocusReason)
                        currentIndex = to
                        view.select(row.pkg) // qmllint disable type
                    }
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Up) showRow(currentIndex - 1)
                        else if (event.key === Qt.Key_Down) showRow(currentIndex + 1)
                        else if (event.key === Qt.Key_PageUp) showRow(currentIndex - pageRows)
                        else if (event.key === Qt.Key_PageDown) showRow(currentIndex + pageRows)
                        else if (event.key === Qt.Key_Home) showRow(0)
                        else if (event.key === Qt.Key_End) showRow(count - 1)
                        else return
                        event.accepted = true
                    }

                    // Only the rows in view are made, and each as light as a button goes: the
                    // template without a style, two plain texts placed by anchors.
                    cacheBuffer: 0
                    delegate: AbstractButton {
                        id: row
                        required property int index
                        required property int pkg
                        required property string name
                        required property string version
                        required property string accessible
                        readonly property bool isShown: pkg === view.shown
                        objectName: "lic-pkg-" + pkg
                        width: list.width
                        implicitHeight: rowName.implicitHeight + topPadding + bottomPadding
                        Accessible.name: accessible
                        Accessible.selected: isShown
                        Accessible.onPressAction: row.clicked()
                        leftPadding: 0.5 * Theme.rem
                        rightPadding: 0.5 * Theme.rem
                        topPadding: 0.3 * Theme.rem
                        bottomPadding: 0.3 * Theme.rem
                        onClicked: view.select(pkg)
                        onActiveFocusChanged: if (activeFocus) list.currentIndex = index
                        // One Tab stop for the list, its current row: Tab goes on to the text.
                        activeFocusOnTab: ListView.isCurrentItem
                        background: Rectangle {
                            radius: 4
                            color: row.isShown ? Theme.track : (row.hovered ? Theme.hover : "transparent")
                            FocusRing { control: row }
                        }
                        contentItem: Item {
                            Text {
                                id: rowName
                                anchors.left: parent.left
                                anchors.right: rowVersion.left
                                anchors.rightMargin: 0.5 * Theme.rem
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.name
                                elide: Text.ElideRight
                                font.pixelSize: 0.875 * Theme.rem
                                font.weight: row.isShown ? Font.DemiBold : Font.Normal
                                color: Theme.text
                            }
                            Text {
                                id: rowVersion
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.version
                                font.pixelSize: 0.75 * Theme.rem
                                color: Theme.muted
                            }
                        }
                    }

                    Label {
                        objectName: "lic-none"
                        visible: list.count === 0
                        padding: 0.5 * Theme.rem
                        text: qsTrId("licenses.none")
                        font.pixelSize: 0.875 * Theme.rem
                        color: Theme.muted
                    }
                }
            }

            // The shown package above its text: the name and the button stay in view however far
            // the text is scrolled, and a long expression wraps below the name.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Layout.fillHeight: true
                spacing: 0.5 * Theme.rem

                RowLayout {
                    Layout.fillWidth: true
                    Layout.rightMargin: 0.75 * Theme.rem
                    spacing: 0.75 * Theme.rem
                    visible: view.shown >= 0
                    // Takes what the button leaves: the texts' own widths must not push it out of view.
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        Layout.preferredWidth: 0
                        spacing: 0.125 * Theme.rem
                        Label {
                            objectName: "lic-name"
                            Layout.fillWidth: true
                            text: view.shownTitle
                            font.weight: 600
                            color: Theme.text
                            wrapMode: Text.Wrap
                        }
                        Label {
                            objectName: "lic-expression"
                            Layout.fillWidth: true
                            text: view.shownLicense
                            font.pixelSize: 0.875 * Theme.rem
                            color: Theme.muted
                            // A long expression wraps anywhere it must, up to a few lines.
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            maximumLineCount: 4
                            elide: Text.ElideRight
                        }
                    }
                    OutlineButton {
                        objectName: "lic-repo"
                        Layout.alignment: Qt.AlignTop
                        visible: view.shownRepository.length > 0
                        text: qsTrId("licenses.source")
                        icon.source: "qrc:/icons/external-link.svg"
                        tip: view.shownRepository
                        onClicked: SettingsHost.open_url(view.shownRepository)
                    }
                }

                // Only the pieces in view are laid out: Qt's own texts run past 100 KB.
                ListView {
                    id: pane
                    objectName: "lic-text"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    Layout.fillHeight: true
                    clip: true
                    // Reached by Tab and scrolled by the keys: a few lines, a page, either end.
                    activeFocusOnTab: true
                    keyNavigationEnabled: false
                    // No current piece: the view keeps the focus itself instead of handing it on.
                    currentIndex: -1
                    Accessible.role: Accessible.Document
                    Accessible.name: view.shownTitle
                    readonly property real line: mono.height
                    function scrollBy(dy) {
                        const top = originY
                        const bottom = originY + contentHeight - height
                        contentY = Math.max(top, Math.min(contentY + dy, Math.max(top, bottom)))
                    }
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Up) scrollBy(-3 * line)
                        else if (event.key === Qt.Key_Down) scrollBy(3 * line)
                        else if (event.key === Qt.Key_PageUp) scrollBy(-(height - line))
                        else if (event.key === Qt.Key_PageDown || event.key === Qt.Key_Space) scrollBy(height - line)
                        else if (event.key === Qt.Key_Home) positionViewAtBeginning()
                        else if (event.key === Qt.Key_End) positionViewAtEnd()
                        else return
                        event.accepted = true
                    }
                    FocusRing {
                        // On the view, not in its content, which scrolls.
                        parent: pane
                        control: pane
                        radius: 5
                    }
                    model: view.pieceModel
                    cacheBuffer: 0
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    readonly property real inner: width - 0.75 * Theme.rem
                    FontMetrics {
                        id: mono
                        font.family: "monospace"
                        font.pixelSize: 0.75 * Theme.rem
                    }
                    readonly property real monoAdvance: mono.advanceWidth("M")

                    delegate: Item {
                        id: piece
                        required property bool isTitle
                        required property string title
                        required property string text
                        required property string flowed
                        required property int columns
                        required property bool first
                        required property bool last
                        width: pane.inner
                        height: isTitle ? title.implicitHeight + 0.75 * Theme.rem + 0.25 * Theme.rem
                                        : body.implicitHeight + (piece.first ? 0.5 * Theme.rem : 0)
                                          + (piece.last ? 0.5 * Theme.rem : body.font.pixelSize * 1.2)

                        Label {
                            id: title
                            visible: piece.isTitle
                            y: 0.75 * Theme.rem
                            text: piece.isTitle ? piece.title : ""
                            font.pixelSize: 0.75 * Theme.rem
                            font.weight: 600
                            color: Theme.muted
                        }
                        // One box per text, drawn piece by piece: rounded only at its two ends.
                        Rectangle {
                            visible: !piece.isTitle
                            anchors.fill: parent
                            radius: 5
                            color: Theme.track
                            Rectangle {
                                visible: !piece.first
                                anchors { left: parent.left; right: parent.right; top: parent.top }
                                height: 6
                                color: Theme.track
                            }
                            Rectangle {
                                visible: !piece.last
                                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                                height: 6
                                color: Theme.track
                            }
                        }
                        Text {
                            id: body
                            visible: !piece.isTitle
                            x: 0.5 * Theme.rem
                            y: piece.first ? 0.5 * Theme.rem : 0
                            width: parent.width - Theme.rem
                            // The text's own line breaks where its lines fit; in a narrower column
                            // its paragraphs flow, rather than leaving single words on lines of their own.
                            text: piece.isTitle ? "" : piece.columns * pane.monoAdvance <= width ? piece.text
                                                                                                : piece.flowed
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            // Distance-field glyphs like every other text: the window warms their
                            // cache at start-up (GlyphWarmup). Drawn by the font engine instead, each
                            // glyph new to its cache copied the whole cache image on OpenGL.
                            font.family: "monospace"
                            font.pixelSize: 0.75 * Theme.rem
                            color: Theme.text
                        }
                    }
                }
            }
        }
    }
}
