import QtQuick
import Orvanelle

// "Ready" or "Translating" with a dot.
Rectangle {
    id: pill
    required property StatusPillGroup pill
    implicitWidth: row.implicitWidth + 20
    implicitHeight: 26
    radius: height / 2
    color: OrvanelleColor.surface
    border.width: 1
    border.color: OrvanelleColor.ring
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: pill.pill.dot
        }
        Text {
            objectName: "pillLabel"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: pill.pill.label
            color: OrvanelleColor.text
            font.pixelSize: 12
        }
    }
}
