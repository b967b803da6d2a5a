pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvanelle

// Four status chips while idle without transcripts; otherwise the strip and the live transcripts.
Rectangle {
    id: panel
    required property SessionPanelGroup info
    implicitHeight: (info.showsTranscripts ? transcriptArea.implicitHeight : chips.implicitHeight) + 24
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
        LiveTranscriptPanel {
            objectName: "liveTranscripts"
            Layout.fillWidth: true
            info: panel.info.transcripts
        }
    }
}
