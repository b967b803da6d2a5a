import QtQuick
import QtQuick.Layouts

// Four status chips while idle without transcripts; otherwise the strip and the live transcripts.
Rectangle {
    id: panel
    property var model
    readonly property var info: model.panel
    readonly property var colors: model.palette
    implicitHeight: (info.showsTranscripts ? transcriptArea.implicitHeight : chips.implicitHeight) + 24
    radius: 14
    color: Qt.rgba(colors.surface.r, colors.surface.g, colors.surface.b, 0.74)
    border.width: 1
    border.color: Qt.rgba(colors.ring.r, colors.ring.g, colors.ring.b, 0.82)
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
            model: 4
            MacStatusChip {
                objectName: "statusChip"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                model: panel.model
                chip: panel.info.chips[index]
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
        MacCompactStatusStrip {
            objectName: "compactStrip"
            Layout.fillWidth: true
            model: panel.model
            items: panel.info.strip
        }
        MacLiveTranscriptPanel {
            objectName: "liveTranscripts"
            Layout.fillWidth: true
            model: panel.model
        }
    }
}
