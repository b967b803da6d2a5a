pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvanelle

// Source, session and mix in one line.
RowLayout {
    id: strip
    required property SessionPanelGroup panel
    spacing: 8
    Repeater {
        model: strip.panel.strip.length
        CompactStatusItem {
            objectName: "stripItem"
            required property int index
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            availableWidth: (strip.width - 16) / 3
            item: index < strip.panel.strip.length ? strip.panel.strip[index] : null
        }
    }
}
