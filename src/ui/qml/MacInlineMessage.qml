import QtQuick
import QtQuick.Layouts

// An icon and a muted line on a surface strip.
Rectangle {
    id: message
    property var model
    property var message: ({ visible: false, iconName: "", text: "", tint: "white" })
    visible: message.message.visible
    implicitHeight: row.implicitHeight + 16
    radius: 8
    color: model.palette.surface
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
            model: message.model
            name: message.message.iconName
            tint: message.message.tint
            size: 14
        }
        Text {
            objectName: "inlineMessageText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: message.message.text
            color: message.model.palette.muted
            font.pixelSize: 12
        }
    }
}
