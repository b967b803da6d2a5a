import QtQuick
import QtQuick.Layouts
import Orvanelle

// A card: icon, title and subtitle over its content.
Rectangle {
    id: card
    required property SettingsPanelEntry panel
    default property alias content: body.data
    implicitHeight: column.implicitHeight + 32
    radius: 14
    color: OrvanelleColor.surfaceRaised
    border.width: 1
    border.color: OrvanelleColor.ring

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 16
        RowLayout {
            spacing: 10
            SymbolImage {
                Layout.alignment: Qt.AlignTop
                name: card.panel.iconName
                tint: card.panel.tint
                size: 20
            }
            Column {
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    text: card.panel.title
                    color: OrvanelleColor.text
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    textFormat: Text.PlainText
                    text: card.panel.subtitle
                    color: OrvanelleColor.muted
                    font.pixelSize: 12
                }
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 10
        }
    }
}
