import QtQuick
import QtQuick.Layouts

// The translated transcript above the original one.
ColumnLayout {
    id: transcripts
    property var model
    readonly property var info: model.panel.transcripts
    spacing: 8
    RowLayout {
        Layout.fillWidth: true
        Text {
            text: transcripts.info.title
            color: transcripts.model.palette.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "transcriptDetail"
            text: transcripts.info.detail
            color: transcripts.info.detailTint
            font.pixelSize: 11
        }
    }
    MacTranscriptWindow {
        objectName: "translatedTranscript"
        Layout.fillWidth: true
        model: transcripts.model
        window: transcripts.info.translated
    }
    MacTranscriptWindow {
        objectName: "originalTranscript"
        Layout.fillWidth: true
        model: transcripts.model
        window: transcripts.info.original
    }
}
