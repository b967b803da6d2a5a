import QtQuick
import QtQuick.Shapes

// A radial glow whose size, brightness and scale follow the level.
Item {
    id: glow
    property var model
    property var params
    property real animationMs: 120
    readonly property var colors: model.palette
    property real outerRadius: params.outerRadius
    property real blueOpacity: params.signalBlueOpacity
    property real softOpacity: params.signalBlueSoftOpacity
    Behavior on outerRadius { NumberAnimation { duration: glow.animationMs; easing.type: Easing.OutQuad } }
    Behavior on blueOpacity { NumberAnimation { duration: glow.animationMs; easing.type: Easing.OutQuad } }
    Behavior on softOpacity { NumberAnimation { duration: glow.animationMs; easing.type: Easing.OutQuad } }
    width: outerRadius * 2
    height: outerRadius * 2
    scale: params.scale
    opacity: params.opacity
    Behavior on scale { NumberAnimation { duration: glow.animationMs; easing.type: Easing.OutQuad } }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: glow.width / 2
                centerY: glow.height / 2
                centerRadius: glow.outerRadius
                focalX: glow.width / 2
                focalY: glow.height / 2
                focalRadius: glow.params.innerRadius
                GradientStop { position: 0; color: Qt.rgba(glow.colors.signalBlue.r, glow.colors.signalBlue.g, glow.colors.signalBlue.b, glow.blueOpacity) }
                GradientStop { position: 0.5; color: Qt.rgba(glow.colors.signalBlueSoft.r, glow.colors.signalBlueSoft.g, glow.colors.signalBlueSoft.b, glow.softOpacity) }
                GradientStop { position: 1; color: "transparent" }
            }
            PathAngleArc {
                centerX: glow.width / 2
                centerY: glow.height / 2
                radiusX: glow.outerRadius
                radiusY: glow.outerRadius
                startAngle: 0
                sweepAngle: 360
            }
        }
    }
}
