import QtQuick
import Orvanelle

// Icon and value of the compact strip.
Row {
    id: item
    property CompactStatusEntry item
    property real availableWidth: 90
    spacing: 5
    SymbolImage {
        objectName: "stripIcon"
        anchors.verticalCenter: parent.verticalCenter
        name: item.item ? item.item.iconName : ""
        tint: item.item ? item.item.tint : "white"
        size: 13
    }
    Text {
        objectName: "stripValue"
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        width: item.availableWidth - 18
        text: item.item ? item.item.value : ""
        color: OrvanelleColor.text
        font.pixelSize: 12
        font.weight: Font.Medium
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(12 * 0.72)
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
