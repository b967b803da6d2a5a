import QtQuick
import Orvanelle

// One status card: icon in its tint, upper-case title, one-line value.
Rectangle {
    id: chip
    property StatusChipEntry chip
    implicitHeight: 58
    radius: 10
    color: Qt.rgba(OrvanelleColor.ink.r, OrvanelleColor.ink.g, OrvanelleColor.ink.b, 0.6)
    border.width: 1
    border.color: Qt.rgba(OrvanelleColor.ring.r, OrvanelleColor.ring.g, OrvanelleColor.ring.b, 0.6)
    Accessible.role: Accessible.StaticText
    Accessible.name: chip.chip ? chip.chip.spokenTitle : ""
    Accessible.description: chip.chip ? chip.chip.value : ""

    Column {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 5
        Row {
            spacing: 5
            SymbolImage {
                objectName: "chipIcon"
                anchors.verticalCenter: parent.verticalCenter
                name: chip.chip ? chip.chip.iconName : ""
                tint: chip.chip ? chip.chip.tint : "white"
                size: 13
            }
            Text {
                objectName: "chipTitle"
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: chip.chip ? chip.chip.title : ""
                color: OrvanelleColor.muted
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
            }
        }
        Text {
            objectName: "chipValue"
            textFormat: Text.PlainText
            width: parent.width
            text: chip.chip ? chip.chip.value : ""
            color: OrvanelleColor.text
            font.pixelSize: 14
            font.weight: Font.Medium
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.floor(14 * 0.82)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
