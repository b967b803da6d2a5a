import QtQuick
import QtQuick.Controls.Basic

// A button drawn in the palette: optional symbol and label, plain, bordered or prominent.
Button {
    id: button
    property var model
    property string iconName
    property color tint: model.palette.text
    property real iconSize: 16
    property string style: "plain"   // "plain", "bordered", "destructive", "prominent"
    property string accessibleName: text
    readonly property var colors: model.palette
    Accessible.name: accessibleName
    hoverEnabled: true
    padding: style === "plain" ? 0 : 8
    leftPadding: style === "plain" ? 0 : 14
    rightPadding: leftPadding
    opacity: enabled ? 1 : 0.45

    contentItem: Row {
        spacing: 6
        SymbolImage {
            visible: button.iconName !== ""
            anchors.verticalCenter: parent.verticalCenter
            model: button.model
            name: button.iconName
            size: button.iconSize
            tint: button.style === "prominent" ? button.colors.inkDeep
                : button.style === "destructive" ? "#ff7b72" : button.tint
        }
        Text {
            visible: button.text !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: button.style === "prominent" ? button.colors.inkDeep
                 : button.style === "destructive" ? "#ff7b72" : button.colors.text
        }
    }
    background: Rectangle {
        visible: button.style !== "plain"
        radius: 8
        color: button.style === "prominent" ? button.colors.signalBlue
             : Qt.rgba(button.colors.surfaceRaised.r, button.colors.surfaceRaised.g, button.colors.surfaceRaised.b,
                       button.down ? 1 : 0.8)
        border.width: button.style === "prominent" ? 0 : 1
        border.color: button.style === "destructive" ? "#8a3b36" : button.colors.ring
    }
}
