import QtQuick

// Icon and value of the compact strip.
Row {
    id: item
    property var model
    property var item: ({ iconName: "", value: "", tint: "white" })
    property real availableWidth: 90
    spacing: 5
    SymbolImage {
        objectName: "stripIcon"
        anchors.verticalCenter: parent.verticalCenter
        model: item.model
        name: item.item.iconName
        tint: item.item.tint
        size: 13
    }
    Text {
        objectName: "stripValue"
        anchors.verticalCenter: parent.verticalCenter
        width: item.availableWidth - 18
        text: item.item.value
        color: item.model.palette.text
        font.pixelSize: 12
        font.weight: Font.Medium
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(12 * 0.72)
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
