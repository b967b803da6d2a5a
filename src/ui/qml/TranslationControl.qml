import QtQuick
import Orvanelle

// The large circular start/stop button with the level glow behind it.
Item {
    id: control
    required property QmlTranslationViewModel model
    readonly property TranslationControlGroup info: model.control
    implicitWidth: 148
    implicitHeight: 148

    VolumeGlow {
        anchors.centerIn: parent
        z: -1
        params: control.info.glow
        animationMs: control.info.levelAnimationMs
    }

    Rectangle {
        objectName: "controlButton"
        anchors.centerIn: parent
        width: 124
        height: 124
        radius: width / 2
        color: Qt.rgba(OrvanelleColor.surface.r, OrvanelleColor.surface.g, OrvanelleColor.surface.b, control.info.discOpacity)
        border.width: 1
        border.color: Qt.rgba(OrvanelleColor.ring.r, OrvanelleColor.ring.g, OrvanelleColor.ring.b, control.info.ringOpacity)

        Accessible.role: Accessible.Button
        Accessible.name: control.info.accessibilityLabel
        Accessible.description: control.info.accessibilityValue
        Accessible.onPressAction: control.model.toggleTranslation()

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
        MouseArea {
            objectName: "controlArea"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: control.model.toggleTranslation()
        }
    }
}
