import QtQuick
import QtQuick.Layouts

Rectangle {
    property var model
    Layout.fillWidth: true
    implicitHeight: 1
    color: model.palette.ring
}
