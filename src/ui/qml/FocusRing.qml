import QtQuick
import Orvanelle

// The keyboard focus indicator every control draws around itself, in the palette.
Rectangle {
    property bool shown: false
    visible: shown
    color: "transparent"
    border.width: 2
    border.color: OrvanelleColor.signalBlueSoft
    radius: 10
}
