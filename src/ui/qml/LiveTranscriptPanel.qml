import QtQuick
import QtQuick.Layouts
import Orvanelle

// The translated transcript above the original one.
ColumnLayout {
    id: transcripts
    required property TranscriptPanelGroup info
    spacing: 8
    RowLayout {
        Layout.fillWidth: true
        Text {
            textFormat: Text.PlainText
            text: transcripts.info.title
            color: OrvanelleColor.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "transcriptDetail"
            textFormat: Text.PlainText
            text: transcripts.info.detail
            color: transcripts.info.detailTint
            font.pixelSize: 11
        }
    }
    TranscriptWindow {
        objectName: "translatedTranscript"
        Layout.fillWidth: true
        window: transcripts.info.translated
    }
    TranscriptWindow {
        objectName: "originalTranscript"
        Layout.fillWidth: true
        window: transcripts.info.original
    }
}
