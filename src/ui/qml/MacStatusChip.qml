import QtQuick

// One status card: icon in its tint, upper-case title, one-line value.
Rectangle {
    id: chip
    property var model
    property var chip: ({ iconName: "", title: "", value: "", tint: "white" })
    implicitHeight: 58
    radius: 10
    color: Qt.rgba(model.palette.ink.r, model.palette.ink.g, model.palette.ink.b, 0.6)
    border.width: 1
    border.color: Qt.rgba(model.palette.ring.r, model.palette.ring.g, model.palette.ring.b, 0.6)

    Column {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 5
        Row {
            spacing: 5
            SymbolImage {
                objectName: "chipIcon"
                anchors.verticalCenter: parent.verticalCenter
                model: chip.model
                name: chip.chip.iconName
                tint: chip.chip.tint
                size: 13
            }
            Text {
                objectName: "chipTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: chip.chip.title
                color: chip.model.palette.muted
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
            }
        }
        Text {
            objectName: "chipValue"
            width: parent.width
            text: chip.chip.value
            color: chip.model.palette.text
            font.pixelSize: 14
            font.weight: Font.Medium
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.floor(14 * 0.82)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
