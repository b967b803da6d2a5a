import QtQuick

// Capsule with the credential state.
Rectangle {
    id: badge
    property var model
    readonly property var info: model.badge
    implicitWidth: row.implicitWidth + 20
    implicitHeight: 28
    radius: height / 2
    color: model.palette.surface
    border.width: 1
    border.color: model.palette.ring
    Accessible.name: info.title

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            model: badge.model
            name: badge.info.iconName
            tint: badge.info.iconTint
            size: 14
        }
        Text {
            objectName: "badgeTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: badge.info.title
            color: badge.model.palette.text
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }
}
