// The head of an identical-file group's card: its name, copies and savings, "All but one".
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
    property var group
    property string copies
    property string saves
    property bool keepEnabled

    function takeFocus() { keep.forceActiveFocus(Qt.TabFocusReason) }

    CardDetail { text: card.copies }
    CardDetail {
        text: card.saves
        color: Theme.text
    }
    SmallButton {
        id: keep
        objectName: "keep-" + card.group
        activeFocusOnTab: !card.tabStop || card.tabStop.holds(objectName)
        text: qsTrId("dupes.keep_one")
        namePattern: qsTrId("dupes.keep_one_named")
        subject: card.title
        enabled: card.keepEnabled
        onClicked: card.dupes.keep_one(card.group)
    }
}
