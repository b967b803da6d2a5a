pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvanelle

// Four status chips while idle without transcripts; otherwise the strip and the live transcripts.
// The usage lines go under the chips, or under the strip.
Rectangle {
    id: panel
    required property SessionPanelGroup info
    implicitHeight: (info.showsTranscripts ? transcriptArea.implicitHeight : chips.implicitHeight) + 24
                    + (chipsUsage.visible ? chipsUsage.implicitHeight + chipsUsage.anchors.topMargin : 0)
    radius: 14
    color: Qt.rgba(OrvanelleColor.surface.r, OrvanelleColor.surface.g, OrvanelleColor.surface.b, 0.74)
    border.width: 1
    border.color: Qt.rgba(OrvanelleColor.ring.r, OrvanelleColor.ring.g, OrvanelleColor.ring.b, 0.82)
    Accessible.role: Accessible.Grouping
    Accessible.name: info.accessibilityLabel

    GridLayout {
        id: chips
        objectName: "statusChips"
        visible: !panel.info.showsTranscripts
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        columns: 2
        columnSpacing: 8
        rowSpacing: 8
        Repeater {
            model: panel.info.chips.length
            StatusChip {
                objectName: "statusChip"
                required property int index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                chip: index < panel.info.chips.length ? panel.info.chips[index] : null
            }
        }
    }

    ColumnLayout {
        id: transcriptArea
        objectName: "transcriptArea"
        visible: panel.info.showsTranscripts
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 10
        CompactStatusStrip {
            objectName: "compactStrip"
            Layout.fillWidth: true
            panel: panel.info
        }
        UsageLines {
            objectName: "usageLines"
            Layout.fillWidth: true
            info: panel.info.usage
        }
        LiveTranscriptPanel {
            objectName: "liveTranscripts"
            Layout.fillWidth: true
            info: panel.info.transcripts
        }
    }

    UsageLines {
        id: chipsUsage
        objectName: "usageLines"
        visible: !panel.info.showsTranscripts && chipsUsage.info.lineCount > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: chips.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        info: panel.info.usage
    }
}
