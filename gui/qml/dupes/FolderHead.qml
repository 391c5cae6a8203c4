// The head of a folder finding's card: an identical group (copies, "Compare", "All but one") or a
// similar pair (its similarity, "Compare").
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

CardTitle {
    id: card
    required property DupesView dupes
    // The list's one Tab stop, which the controls follow; none: each is in the Tab order.
    property ListTabStop tabStop: null
    Component.onCompleted: if (tabStop) tabStop.later()
    property bool pair
    property var findingIndex
    property string badge
    property string copies
    property string saves
    property var compareA
    property var compareB
    property double similarity
    property bool keepEnabled
    // Before the comparison replaces the list: the button's name, for "Back" to focus it again.
    signal comparing(string name)
    readonly property string tag: (card.pair ? "p-" : "g-") + card.findingIndex

    function takeFocus() { compare.forceActiveFocus(Qt.TabFocusReason) }

    Badge {
        objectName: "badge-" + card.tag
        text: card.badge
        color: card.pair ? Theme.badges.similar : Theme.badges.folder
    }
    CardDetail {
        visible: !card.pair
        text: card.copies
    }
    CardDetail {
        text: card.saves
        color: Theme.text
    }
    SmallButton {
        id: compare
        objectName: "cmp-" + card.tag
        activeFocusOnTab: !card.tabStop || card.tabStop.holds(objectName)
        text: qsTrId("dupes.compare")
        namePattern: qsTrId("dupes.compare_named")
        subject: card.title
        onClicked: {
            card.comparing(objectName)
            card.dupes.open_compare(card.compareA, card.compareB, card.similarity)
        }
    }
    SmallButton {
        visible: !card.pair
        objectName: "keep-" + card.tag
        activeFocusOnTab: !card.tabStop || card.tabStop.holds(objectName)
        text: qsTrId("dupes.keep_one")
        namePattern: qsTrId("dupes.keep_one_named")
        subject: card.title
        enabled: card.keepEnabled
        onClicked: card.dupes.keep_one_folders(card.findingIndex)
    }
}
