import QtQuick
import QtQuick.Shapes

// One of our symbol drawings (24 by 24 grid), tinted.
Item {
    id: symbol
    property var model
    property string name
    property color tint: "white"
    property real size: 16
    readonly property var drawing: (model && model.icons[name]) ? model.icons[name] : ({ fill: "", stroke: "" })
    implicitWidth: size
    implicitHeight: size

    Shape {
        width: 24
        height: 24
        scale: symbol.size / 24
        transformOrigin: Item.TopLeft
        antialiasing: true
        ShapePath {
            fillColor: symbol.tint
            strokeColor: "transparent"
            fillRule: ShapePath.OddEvenFill
            PathSvg { path: symbol.drawing.fill }
        }
        ShapePath {
            fillColor: "transparent"
            strokeColor: symbol.drawing.stroke !== "" ? symbol.tint : "transparent"
            strokeWidth: 2
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: symbol.drawing.stroke }
        }
    }
}
