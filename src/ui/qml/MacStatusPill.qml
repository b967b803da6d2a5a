import QtQuick

// "Ready" or "Translating" with a dot.
Rectangle {
    id: pill
    property var model
    property var pill: ({ dot: "white", label: "" })
    implicitWidth: row.implicitWidth + 20
    implicitHeight: 26
    radius: height / 2
    color: model.palette.surface
    border.width: 1
    border.color: model.palette.ring
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: pill.pill.dot
        }
        Text {
            objectName: "pillLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.pill.label
            color: pill.model.palette.text
            font.pixelSize: 12
        }
    }
}
