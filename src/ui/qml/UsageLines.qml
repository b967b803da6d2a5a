pragma ComponentBehavior: Bound
import QtQuick
import Orvanelle

// The usage under the session panel's cards: a muted line each.
Column {
    id: usage
    required property UsageGroup info
    visible: info.lineCount > 0
    spacing: 2
    Repeater {
        model: usage.info.lineCount
        Text {
            objectName: "usageLine"
            required property int index
            readonly property UsageLineEntry line: index < usage.info.lines.length ? usage.info.lines[index] : null
            width: usage.width
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            text: line ? line.text : ""
            color: OrvanelleColor.muted
            font.pixelSize: 11
        }
    }
}
