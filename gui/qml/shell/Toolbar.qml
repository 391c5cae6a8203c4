// The toolbar: in the ready phase the mode switch, root chip and rescan button; always the settings button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

Rectangle {
    id: bar

    required property AppView app
    readonly property bool ready: app.phase === AppView.Ready

    objectName: "toolbar"
    implicitHeight: 46
    color: Theme.background

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.border
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 0.75 * Theme.rem
        anchors.rightMargin: 0.75 * Theme.rem
        spacing: 0.5 * Theme.rem

        Segmented {
            visible: bar.ready
            controlId: "mode"
            selected: bar.app.mode
            // From the table of modes; the labels are text keys.
            segments: bar.app.modeSegments.map(m => ({ label: qsTrId(m.label), icon: m.icon, value: m.value })) // qmllint disable type
            onActivated: value => bar.app.set_mode(value)
        }

        Item { Layout.fillWidth: true }

        PushButton {
            id: chip
            objectName: "root-chip"
            visible: bar.ready
            flat: true
            text: bar.app.rootLabel
            icon.source: "qrc:/icons/folder-open.svg"
            icon.width: 16
            icon.height: 16
            icon.color: Theme.muted
            palette.buttonText: Theme.muted
            Layout.maximumWidth: 320
            ToolTip.text: bar.app.rootTip
            ToolTip.visible: hovered
            ToolTip.delay: 500
            Accessible.name: bar.app.rootTip
            Accessible.description: bar.app.rootNotice
            onClicked: bar.app.choose_folder()
        }
        // The oldest home on show: where a ready screen has nothing to focus (an empty folder, a
        // file as the scan's root), its next step is another folder.
        FocusHome {
            target: chip
            last: true
        }

        IconButton {
            objectName: "rescan"
            visible: bar.ready
            enabled: bar.app.rescanEnabled
            iconSource: "qrc:/icons/refresh-cw.svg"
            tip: qsTrId("toolbar.rescan_tip")
            onClicked: bar.app.rescan_all()
        }

        Rectangle {
            visible: bar.ready
            implicitWidth: 1
            implicitHeight: 18
            color: Theme.border
            Layout.leftMargin: 0.25 * Theme.rem
            Layout.rightMargin: 0.25 * Theme.rem
        }

        IconButton {
            objectName: "settings"
            iconSource: "qrc:/icons/settings.svg"
            tip: qsTrId("toolbar.settings")
            onClicked: bar.app.open_settings()
        }
    }
}
