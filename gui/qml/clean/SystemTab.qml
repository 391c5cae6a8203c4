// The System tab of the Clean up mode.
import QtQuick
import Qorvane

Item {
    id: tab
    required property AppView app
    objectName: "sys-tab"
}
