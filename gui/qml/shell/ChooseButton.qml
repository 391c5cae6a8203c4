// The button that opens the folder chooser, on the start screen and after a scan that failed.
import QtQuick
import QtQuick.Layouts
import Qorvane

PrimaryButton {
    id: button
    required property AppView app
    objectName: "choose"
    Layout.alignment: Qt.AlignHCenter
    text: qsTrId("start.choose")
    onClicked: button.app.choose_folder()
}
