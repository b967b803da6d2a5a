import QtQuick
import Orvanelle

// A link that opens in the browser through the model; Tab reaches it, Space and Return open it.
Text {
    id: link
    textFormat: Text.PlainText
    signal activated()
    font.pixelSize: 12
    font.underline: area.containsMouse || activeFocus
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: activated()
    Keys.onSpacePressed: link.activated()
    Keys.onReturnPressed: link.activated()
    Keys.onEnterPressed: link.activated()
    FocusRing {
        objectName: "linkFocusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: 4
        shown: link.activeFocus
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
