import QtQuick
import Orvanelle

// Capsule with the credential state.
Rectangle {
    id: badge
    required property CredentialBadgeGroup info
    implicitWidth: row.implicitWidth + 20
    implicitHeight: 28
    radius: height / 2
    color: OrvanelleColor.surface
    border.width: 1
    border.color: OrvanelleColor.ring
    Accessible.role: Accessible.StaticText
    Accessible.name: info.title

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            name: badge.info.iconName
            tint: badge.info.iconTint
            size: 14
        }
        Text {
            objectName: "badgeTitle"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: badge.info.title
            color: OrvanelleColor.text
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }
}
