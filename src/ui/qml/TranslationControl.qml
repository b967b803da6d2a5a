import QtQuick

// The large circular start/stop button with the level glow behind it.
Item {
    id: control
    property var model
    readonly property var state: model.control
    readonly property var colors: model.palette
    implicitWidth: 148
    implicitHeight: 148

    VolumeGlow {
        anchors.centerIn: parent
        z: -1
        model: control.model
        params: control.state.glow
        animationMs: control.state.levelAnimationMs
    }

    Rectangle {
        objectName: "controlButton"
        anchors.centerIn: parent
        width: 124
        height: 124
        radius: width / 2
        color: Qt.rgba(control.colors.surface.r, control.colors.surface.g, control.colors.surface.b, control.state.discOpacity)
        border.width: 1
        border.color: Qt.rgba(control.colors.ring.r, control.colors.ring.g, control.colors.ring.b, control.state.ringOpacity)

        Accessible.role: Accessible.Button
        Accessible.name: control.state.accessibilityLabel
        Accessible.description: control.state.accessibilityValue
        Accessible.onPressAction: control.model.toggleTranslation()

        Column {
            anchors.centerIn: parent
            spacing: 6
            SymbolImage {
                anchors.horizontalCenter: parent.horizontalCenter
                model: control.model
                name: control.state.iconName
                size: control.state.iconSize
                tint: control.state.iconTint
            }
            Text {
                objectName: "controlTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: control.state.title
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
