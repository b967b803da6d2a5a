import QtQuick
import QtQuick.Controls.Basic

// A menu picker in the palette; its label is for accessibility only.
ComboBox {
    id: picker
    property var bridge
    readonly property var colors: bridge.palette
    property string label
    Accessible.name: label
    opacity: enabled ? 1 : 0.45
    font.pixelSize: 13
    palette.button: colors.surface
    palette.buttonText: colors.text
    palette.text: colors.text
    palette.window: colors.surfaceRaised
    palette.base: colors.surface
    palette.windowText: colors.text
    palette.highlight: colors.signalBlue
    palette.highlightedText: colors.inkDeep
    palette.light: colors.surfaceRaised
    palette.mid: colors.ring
    palette.dark: colors.ring
    indicator: SymbolImage {
        x: picker.width - width - 10
        y: (picker.height - height) / 2
        model: picker.bridge
        name: "chevron.down"
        tint: picker.colors.muted
        size: 12
    }
    background: Rectangle {
        implicitHeight: 32
        radius: 8
        color: picker.colors.surface
        border.width: 1
        border.color: picker.colors.ring
    }
}
