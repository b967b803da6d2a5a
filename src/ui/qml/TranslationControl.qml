import QtQuick
import QtQuick.Controls.Basic
import Orvanelle

// The large circular start/stop button with the level glow behind it. A button, so that it takes
// focus with Tab and acts on Space (Return is added below) as every other control does.
AbstractButton {
    id: control
    required property QmlTranslationViewModel model
    readonly property TranslationControlGroup info: model.control
    implicitWidth: 148
    implicitHeight: 148
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    Accessible.role: Accessible.Button
    Accessible.name: info.accessibilityLabel
    Accessible.description: info.accessibilityValue

    ToolTip.text: info.toolTip
    ToolTip.visible: hovered || visualFocus
    ToolTip.delay: 600

    onClicked: control.model.toggleTranslation()
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    background: Item {
        VolumeGlow {
            anchors.centerIn: parent
            z: -1
            params: control.info.glow
            animationMs: control.info.levelAnimationMs
        }
    }

    contentItem: Item {
        Rectangle {
            objectName: "controlButton"
            anchors.centerIn: parent
            width: 124
            height: 124
            radius: width / 2
            color: Qt.rgba(OrvanelleColor.surface.r, OrvanelleColor.surface.g, OrvanelleColor.surface.b, control.info.discOpacity)
            border.width: 1
            border.color: Qt.rgba(OrvanelleColor.ring.r, OrvanelleColor.ring.g, OrvanelleColor.ring.b, control.info.ringOpacity)

            Column {
                anchors.centerIn: parent
                spacing: 6
                SymbolImage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: control.info.iconName
                    size: control.info.iconSize
                    tint: control.info.iconTint
                }
                Text {
                    objectName: "controlTitle"
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: control.info.title
                    color: OrvanelleColor.text
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
        }
        FocusRing {
            objectName: "controlFocusRing"
            anchors.centerIn: parent
            width: 134
            height: 134
            radius: width / 2
            shown: control.visualFocus
        }
    }
}
