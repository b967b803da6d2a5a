import QtQuick
import QtQuick.Layouts

// Icon, title, value and detail of the routing summary.
RowLayout {
    id: row
    property var model
    property var row: ({ iconName: "", title: "", value: "", detail: "", tint: "white" })
    spacing: 12
    SymbolImage {
        Layout.alignment: Qt.AlignTop
        model: row.model
        name: row.row.iconName
        tint: row.row.tint
        size: 18
    }
    Column {
        Layout.fillWidth: true
        spacing: 2
        Text {
            text: row.row.title
            color: row.model.palette.muted
            font.pixelSize: 11
        }
        Text {
            text: row.row.value
            color: row.model.palette.text
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: row.row.detail
            color: row.model.palette.muted
            font.pixelSize: 11
        }
    }
}
