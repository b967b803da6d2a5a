import QtQuick
import QtQuick.Layouts
import Orvanelle

// An icon and a muted line on a surface strip.
Rectangle {
    id: message
    required property InlineMessageGroup message
    visible: message.message.visible
    implicitHeight: row.implicitHeight + 16
    radius: 8
    color: OrvanelleColor.surface
    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8
        SymbolImage {
            Layout.alignment: Qt.AlignTop
            name: message.message.iconName
            tint: message.message.tint
            size: 14
        }
        Text {
            objectName: "inlineMessageText"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: message.message.text
            color: OrvanelleColor.muted
            font.pixelSize: 12
        }
    }
}
