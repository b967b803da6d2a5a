import QtQuick

// The large circular start/stop button with the level glow behind it.
Item {
    id: control
    property var model
    readonly property var info: model.control
    readonly property var colors: model.palette
    implicitWidth: 148
    implicitHeight: 148

    VolumeGlow {
        anchors.centerIn: parent
        z: -1
        model: control.model
        params: control.info.glow
        animationMs: control.info.levelAnimationMs
    }

    Rectangle {
        objectName: "controlButton"
        anchors.centerIn: parent
        width: 124
        height: 124
        radius: width / 2
        color: Qt.rgba(control.colors.surface.r, control.colors.surface.g, control.colors.surface.b, control.info.discOpacity)
        border.width: 1
        border.color: Qt.rgba(control.colors.ring.r, control.colors.ring.g, control.colors.ring.b, control.info.ringOpacity)

        Accessible.role: Accessible.Button
        Accessible.name: control.info.accessibilityLabel
        Accessible.description: control.info.accessibilityValue
        Accessible.onPressAction: control.model.toggleTranslation()

        Column {
            anchors.centerIn: parent
            spacing: 6
            SymbolImage {
                anchors.horizontalCenter: parent.horizontalCenter
                model: control.model
                name: control.info.iconName
                size: control.info.iconSize
                tint: control.info.iconTint
            }
            Text {
                objectName: "controlTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: control.info.title
                color: control.colors.text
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
