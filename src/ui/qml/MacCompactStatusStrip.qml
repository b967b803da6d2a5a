import QtQuick
import QtQuick.Layouts

// Source, session and mix in one line.
RowLayout {
    id: strip
    property var model
    property var items: []
    spacing: 8
    Repeater {
        model: 3
        MacCompactStatusItem {
            objectName: "stripItem"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            availableWidth: (strip.width - 16) / 3
            model: strip.model
            item: strip.items[index] || ({ iconName: "", value: "", tint: "white" })
        }
    }
}
