import QtQuick
import QtQuick.Layouts
import Orvanelle

// Icon, title, value and detail of the routing summary.
RowLayout {
    id: row
    required property SettingsRowEntry row
    spacing: 12
    SymbolImage {
        Layout.alignment: Qt.AlignTop
        name: row.row.iconName
        tint: row.row.tint
        size: 18
    }
    Column {
        Layout.fillWidth: true
        spacing: 2
        Text {
            textFormat: Text.PlainText
            text: row.row.title
            color: OrvanelleColor.muted
            font.pixelSize: 11
        }
        Text {
            textFormat: Text.PlainText
            text: row.row.value
            color: OrvanelleColor.text
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.WordWrap
            text: row.row.detail
            color: OrvanelleColor.muted
            font.pixelSize: 11
        }
    }
}
