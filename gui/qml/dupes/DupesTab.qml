// A tab of the results: the band with its summary and filters, the cards, the selection footer. A short
// window (760 by 480) leaves the list room only when the band scrolls away with it; a tall one keeps
// the band in place above it.
import QtQuick
import QtQuick.Layouts
import Qorvane

ColumnLayout {
    id: tab
    // Makes the band, a HeaderBand: above the list, or as its header in a short window.
    property Component band
    property alias listName: list.objectName
    property alias listTitle: list.title
    property alias model: list.model
    property alias delegate: list.delegate
    property alias moreName: list.moreName
    property alias moreText: list.moreText
    property alias homeName: list.homeName
    property alias homeRow: list.homeRow
    property alias emptyHome: list.emptyHome
    // The rows' controls are one Tab stop (see ListTabStop), so that Tab reaches the footer's actions
    // whatever the number of copies.
    readonly property ListTabStop tabStop: list.tabStop
    property alias selectionText: footer.text
    property alias footerDisabled: footer.disabled
    signal clear
    signal trash
    spacing: 0

    readonly property bool compact: tab.height < 36 * Theme.rem

    Loader {
        Layout.fillWidth: true
        active: !tab.compact
        visible: active
        sourceComponent: tab.band
    }
    // Qt 6.4's Loader refuses bound components, so this stays unbound and reaches this file's ids by name.
    // qmllint disable unqualified
    Component {
        id: listHeader
        Loader {
            width: list.width - 2 * Theme.rem
            sourceComponent: tab.band
            onLoaded: item.inset = 0
        }
    }
    // qmllint enable unqualified

    ResultsList {
        id: list
        header: tab.compact ? listHeader : null
        oneStop: true
        // No current row: the view gives its current row the focus whenever the rows change, and
        // so took it from the slider in the band above them.
        currentIndex: -1
    }

    Footer {
        id: footer
        Layout.fillWidth: true
        fallback: list
        onClear: tab.clear()
        onTrash: tab.trash()
    }
}
