import QtQuick
import QtQuick.Layouts

// A card: icon, title and subtitle over its content.
Rectangle {
    id: card
    property var model
    property var panel: ({ iconName: "", title: "", subtitle: "", tint: "white" })
    default property alias content: body.data
    readonly property var colors: model.palette
    implicitHeight: column.implicitHeight + 32
    radius: 14
    color: colors.surfaceRaised
    border.width: 1
    border.color: colors.ring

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
                model: card.model
                name: card.panel.iconName
                tint: card.panel.tint
                size: 20
            }
            Column {
                spacing: 2
                Text {
                    text: card.panel.title
                    color: card.colors.text
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    text: card.panel.subtitle
                    color: card.colors.muted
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
