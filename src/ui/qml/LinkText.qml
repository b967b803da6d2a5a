import QtQuick

// A link that opens in the browser through the model.
Text {
    id: link
    textFormat: Text.PlainText
    signal activated()
    font.pixelSize: 12
    font.underline: area.containsMouse
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: activated()
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
