import QtQuick
import QtQuick.Controls.Basic
import Orvanelle

// A menu picker in the palette; its label is for accessibility only.
ComboBox {
    id: picker
    property string label
    Accessible.name: label
    Accessible.description: displayText
    // Space opens the list and the arrow keys choose (the control's own keys); Alt+Down and Return
    // open it as well.
    Keys.onPressed: event => {
        const opens = (event.key === Qt.Key_Down && (event.modifiers & Qt.AltModifier))
                   || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
        if (opens && !picker.popup.visible) {
            picker.popup.open()
            event.accepted = true
        }
    }
    opacity: enabled ? 1 : 0.45
    font.pixelSize: 13
    palette.button: OrvanelleColor.surface
    palette.buttonText: OrvanelleColor.text
    palette.text: OrvanelleColor.text
    palette.window: OrvanelleColor.surfaceRaised
    palette.base: OrvanelleColor.surface
    palette.windowText: OrvanelleColor.text
    palette.highlight: OrvanelleColor.signalBlue
    palette.highlightedText: OrvanelleColor.inkDeep
    palette.light: OrvanelleColor.surfaceRaised
    palette.mid: OrvanelleColor.ring
    palette.dark: OrvanelleColor.ring
    indicator: SymbolImage {
        x: picker.width - width - 10
        y: (picker.height - height) / 2
        name: "chevron.down"
        tint: OrvanelleColor.muted
        size: 12
    }
    background: Rectangle {
        implicitHeight: 32
        radius: 8
        color: OrvanelleColor.surface
        border.width: 1
        border.color: OrvanelleColor.ring
        FocusRing {
            objectName: "pickerFocusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: 11
            shown: picker.visualFocus
        }
    }
}
