import QtQuick
import QtQuick.Controls.Basic
import Orvanelle

// A button drawn in the palette: optional symbol and label, plain, bordered or prominent.
Button {
    id: button
    property string iconName
    property color tint: OrvanelleColor.text
    property real iconSize: 16
    property string style: "plain"   // "plain", "bordered", "destructive", "prominent"
    property string accessibleName: text
    // Shown on hover and on keyboard focus; names the shortcut where the action has one.
    property string toolTip
    Accessible.name: accessibleName
    Accessible.description: toolTip
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    ToolTip.text: toolTip
    ToolTip.visible: toolTip !== "" && (hovered || visualFocus)
    ToolTip.delay: 600
    // Space is the button's own key; Return acts the same, as users of other desktops expect.
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    padding: style === "plain" ? 0 : 8
    leftPadding: style === "plain" ? 0 : 14
    rightPadding: leftPadding
    opacity: enabled ? 1 : 0.45

    // Made at once rather than deferred: the id sizes the item by its row. (qmllint warns of that.)
    contentItem: Item { // qmllint disable deferred-property-id
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            SymbolImage {
                visible: button.iconName !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: button.iconName
                size: button.iconSize
                tint: button.style === "prominent" ? OrvanelleColor.inkDeep
                    : button.style === "destructive" ? "#ff7b72" : button.tint
            }
            Text {
                textFormat: Text.PlainText
                visible: button.text !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: button.style === "prominent" ? OrvanelleColor.inkDeep
                     : button.style === "destructive" ? "#ff7b72" : OrvanelleColor.text
            }
        }
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            visible: button.style !== "plain"
            radius: 8
            color: button.style === "prominent" ? OrvanelleColor.signalBlue
                 : Qt.rgba(OrvanelleColor.surfaceRaised.r, OrvanelleColor.surfaceRaised.g, OrvanelleColor.surfaceRaised.b,
                           button.down ? 1 : 0.8)
            border.width: button.style === "prominent" ? 0 : 1
            border.color: button.style === "destructive" ? "#8a3b36" : OrvanelleColor.ring
        }
        FocusRing {
            objectName: "buttonFocusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: 11
            shown: button.visualFocus
        }
    }
}
