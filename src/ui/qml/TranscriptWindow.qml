import QtQuick
import Orvanelle

// An upper-case title over a scrolling box that keeps the newest line in view. The transcript can
// be selected and copied.
Column {
    id: box
    required property TranscriptWindowGroup window
    readonly property alias flickable: flick
    spacing: 4

    Text {
        textFormat: Text.PlainText
        text: box.window.title
        color: OrvanelleColor.muted
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
    }

    Rectangle {
        width: box.width
        height: box.window.height
        radius: 10
        color: Qt.rgba(box.window.fill.r, box.window.fill.g, box.window.fill.b, box.window.fillOpacity)
        border.width: 1
        border.color: Qt.rgba(box.window.outline.r, box.window.outline.g, box.window.outline.b, box.window.outlineOpacity)

        Flickable {
            id: flick
            objectName: "transcriptScroll"
            anchors.fill: parent
            anchors.margins: 10
            clip: true
            contentWidth: width
            contentHeight: content.height
            boundsBehavior: Flickable.StopAtBounds
            readonly property real bottomY: Math.max(0, contentHeight - height)

            Column {
                id: content
                width: flick.width
                Text {
                    objectName: "transcriptPlaceholder"
                    textFormat: Text.PlainText
                    visible: box.window.showsPlaceholder
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: box.window.placeholder
                    color: OrvanelleColor.muted
                    font.pixelSize: box.window.isPrimary ? 14 : 11
                    font.weight: Font.Medium
                }
                TextEdit {
                    objectName: "transcriptText"
                    visible: !box.window.showsPlaceholder
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    persistentSelection: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: box.window.transcript
                    color: box.window.textColor
                    selectionColor: OrvanelleColor.signalBlue
                    font.pixelSize: box.window.isPrimary ? 14 : 11
                    font.weight: Font.Medium
                    onTextChanged: flick.scrollToBottom()
                }
                // The marker kept at the bottom edge.
                Item {
                    objectName: box.window.bottomID
                    width: parent.width
                    height: 1
                }
            }

            // Keeps the marker at the bottom edge: every change of a non-empty transcript scrolls
            // there, animated; the first showing jumps there.
            property bool animatesScroll: false
            Behavior on contentY {
                enabled: flick.animatesScroll
                NumberAnimation { duration: box.window.scrollAnimationMs; easing.type: Easing.OutQuad }
            }
            function scrollToBottom() {
                if (!box.window.showsPlaceholder) contentY = bottomY
            }
            onBottomYChanged: scrollToBottom()
            Component.onCompleted: {
                scrollToBottom()
                animatesScroll = true
            }
        }
    }
}
