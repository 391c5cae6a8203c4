// The settings: every change applies at once and is saved; no OK or Cancel. All values come from
// SettingsHost, so a second dialog and this one always agree.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvane

ModalDialog {
    id: dialog

    objectName: "settings-dialog"
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(Theme.rem, Math.round((parent.height - height) / 2)) : 0
    width: Math.min(520, parent ? parent.width - 2 * Theme.rem : 520)
    height: Math.min(implicitHeight, parent ? parent.height - 2 * Theme.rem : implicitHeight)
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    topPadding: 0.75 * Theme.rem
    title: qsTrId("settings.title")
    onClosed: destroy()
    // The first control takes the focus, not the dialog's frame, where the keyboard could not see it.
    onOpened: language.takeFocus(InputKind.keyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
    // No buttons: without this the style's empty, hidden button box stays in the accessibility tree.
    footer: null

    header: DialogHeader {
        text: dialog.title
        titleName: "settings-title"
        closeName: "settings-close"
        onCloseClicked: dialog.close()
    }

    component Heading: Label {
        Layout.fillWidth: true
        font.pixelSize: 0.75 * Theme.rem
        font.weight: 600
        font.capitalization: Font.AllUppercase
        color: Theme.muted
    }
    component Separator: Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 0.25 * Theme.rem
        Layout.bottomMargin: 0.25 * Theme.rem
        implicitHeight: 1
        color: Theme.border
    }

    // Never taller than the window leaves: the rest scrolls, and the focus stays in view.
    contentItem: Flickable {
        id: scroller
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Named itself: a named pane would read "Settings" twice.
        ScrollBar.vertical: ScrollBar { Accessible.name: dialog.title }

        FocusInView { flickable: scroller }

        ColumnLayout {
            id: column
            width: scroller.width
            spacing: 0.75 * Theme.rem

            Heading { text: qsTrId("settings.general") }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.rem
                Label {
                    Layout.fillWidth: true
                    text: qsTrId("settings.language")
                    font.pixelSize: 0.875 * Theme.rem
                    color: Theme.text
                }
                Segmented {
                    id: language
                    controlId: "set-lang"
                    groupName: qsTrId("settings.language")
                    segments: [
                        { label: qsTrId("settings.system"), name: qsTrId("settings.system_language"), value: "" },
                        { label: "Deutsch", value: "de" },
                        { label: "English", value: "en" }
                    ]
                    selected: SettingsHost.language
                    onActivated: value => SettingsHost.set_language(value)
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.rem
                Label {
                    Layout.fillWidth: true
                    text: qsTrId("settings.appearance")
                    font.pixelSize: 0.875 * Theme.rem
                    color: Theme.text
                }
                Segmented {
                    controlId: "set-look"
                    groupName: qsTrId("settings.appearance")
                    segments: [
                        { label: qsTrId("settings.system"), name: qsTrId("settings.system_appearance"), value: 0 },
                        { label: qsTrId("settings.light"), icon: "qrc:/icons/sun.svg", value: 1 },
                        { label: qsTrId("settings.dark"), icon: "qrc:/icons/moon.svg", value: 2 }
                    ]
                    selected: SettingsHost.appearance
                    onActivated: value => SettingsHost.set_appearance(value)
                }
            }

            Separator {}
            Heading { text: qsTrId("settings.cleanup") }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.rem
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    spacing: 0.125 * Theme.rem
                    Label {
                        Layout.fillWidth: true
                        text: qsTrId("settings.developer")
                        font.pixelSize: 0.875 * Theme.rem
                        color: Theme.text
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTrId("settings.developer_text")
                        font.pixelSize: 0.75 * Theme.rem
                        color: Theme.muted
                        wrapMode: Text.Wrap
                    }
                }
                ToggleSwitch {
                    id: developer
                    objectName: "set-developer"
                    checked: SettingsHost.developer
                    Accessible.name: qsTrId("settings.developer")
                    // The published value decides; the binding is restored after each click.
                    onToggled: {
                        SettingsHost.set_developer(checked)
                        checked = Qt.binding(() => SettingsHost.developer)
                    }
                }
            }

            Separator {}
            Heading { text: qsTrId("settings.search") }
            Label {
                Layout.fillWidth: true
                text: qsTrId("settings.search_text")
                font.pixelSize: 0.875 * Theme.rem
                color: Theme.muted
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 0.75 * Theme.rem
                Rectangle {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    implicitHeight: path.implicitHeight + 0.75 * Theme.rem
                    radius: 5
                    color: Theme.track
                    Label {
                        id: path
                        objectName: "set-config-path"
                        anchors.fill: parent
                        anchors.leftMargin: 0.5 * Theme.rem
                        anchors.rightMargin: 0.5 * Theme.rem
                        verticalAlignment: Text.AlignVCenter
                        text: SettingsHost.configPath
                        font.family: "monospace"
                        font.pixelSize: 0.75 * Theme.rem
                        color: Theme.text
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                    }
                }
                OutlineButton {
                    objectName: "set-open-config"
                    text: qsTrId("settings.open_file")
                    onClicked: SettingsHost.open_config()
                }
            }

            Separator {}
            Heading { text: qsTrId("settings.about") }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.rem
                Label {
                    objectName: "set-version"
                    Layout.fillWidth: true
                    text: SettingsHost.version
                    font.pixelSize: 0.875 * Theme.rem
                    color: Theme.text
                }
                OutlineButton {
                    objectName: "set-licenses"
                    text: qsTrId("settings.licenses")
                    onClicked: {
                        const d = licenses.createObject(dialog.parent, { z: dialog.z + 1 })
                        d.open()
                    }
                }
            }
        }
    }

    Component {
        id: licenses
        LicensesDialog {}
    }
}
