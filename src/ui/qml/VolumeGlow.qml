import QtQuick
import QtQuick.Shapes
import Orvanelle

// A radial glow whose size, brightness and scale follow the level.
Item {
    id: glow
    required property VolumeGlowGroup params
    property real animationMs: 120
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
                GradientStop { position: 0; color: Qt.rgba(OrvanelleColor.signalBlue.r, OrvanelleColor.signalBlue.g, OrvanelleColor.signalBlue.b, glow.blueOpacity) }
                GradientStop { position: 0.5; color: Qt.rgba(OrvanelleColor.signalBlueSoft.r, OrvanelleColor.signalBlueSoft.g, OrvanelleColor.signalBlueSoft.b, glow.softOpacity) }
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
