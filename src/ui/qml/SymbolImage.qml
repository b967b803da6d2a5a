import QtQuick
import QtQuick.Shapes
import Orvanelle

// One of our symbol drawings (24 by 24 grid), tinted.
Item {
    id: symbol
    property string name
    property color tint: "white"
    property real size: 16
    readonly property string fillPath: SymbolIcons.fill(name)
    readonly property string strokePath: SymbolIcons.stroke(name)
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
            PathSvg { path: symbol.fillPath }
        }
        ShapePath {
            fillColor: "transparent"
            strokeColor: symbol.strokePath !== "" ? symbol.tint : "transparent"
            strokeWidth: 2
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: symbol.strokePath }
        }
    }
}
