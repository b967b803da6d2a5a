import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window
import Orvanelle

// Under the session panel: the captions window's switch, and "Save transcript…", whose choices
// (which transcript, which format) hold "Copy all" too. The file is chosen in the desktop's file
// chooser and written by the model.
Flow {
    id: actions
    required property QmlTranslationViewModel model
    readonly property TranscriptActionsGroup info: model.transcriptActions
    readonly property CaptionsGroup captions: model.captions
    spacing: 8

    function openSaveChoices() {
        if (!actions.info.canExport) return
        actions.model.clearTranscriptOutcome()
        choices.open()
    }

    function chooseFile() {
        saveDialog.currentFolder = actions.info.startFolder
        saveDialog.selectedFile = actions.info.suggestedFile
        saveDialog.open()
    }

    PlainButton {
        objectName: "captionsButton"
        style: "bordered"
        iconName: actions.captions.toggleIconName
        iconSize: 14
        tint: actions.captions.shown ? OrvanelleColor.signalBlueSoft : OrvanelleColor.text
        text: actions.captions.toggleLabel
        toolTip: actions.captions.toggleToolTip
        onClicked: actions.model.toggleCaptions()
    }

    PlainButton {
        objectName: "saveTranscriptButton"
        style: "bordered"
        iconName: actions.info.saveIconName
        iconSize: 14
        enabled: actions.info.canExport
        text: actions.info.saveLabel
        toolTip: actions.info.saveToolTip
        onClicked: actions.openSaveChoices()
    }

    Popup {
        id: choices
        objectName: "transcriptSaveChoices"
        // Over the whole window rather than this row.
        parent: actions.Window.contentItem
        modal: true
        focus: true
        width: Math.min(parent ? parent.width - 32 : 320, 420)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? Math.max(16, (parent.height - height) / 2) : 0
        padding: 16
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 14
            color: OrvanelleColor.surfaceRaised
            border.width: 1
            border.color: OrvanelleColor.ring
        }

        contentItem: ColumnLayout {
            spacing: 8
            Text {
                objectName: "transcriptSaveTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: actions.info.title
                color: OrvanelleColor.text
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: actions.info.choiceLabel
                color: OrvanelleColor.muted
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }
            // Has the keys when the choices open.
            MenuPicker {
                objectName: "transcriptChoicePicker"
                focus: true
                Layout.fillWidth: true
                label: actions.info.choiceLabel
                model: actions.info.choices
                currentIndex: actions.info.choiceIndex
                onActivated: index => actions.model.selectTranscriptChoice(index)
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: actions.info.formatLabel
                color: OrvanelleColor.muted
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }
            MenuPicker {
                objectName: "transcriptFormatPicker"
                Layout.fillWidth: true
                label: actions.info.formatLabel
                model: actions.info.formats
                currentIndex: actions.info.formatIndex
                onActivated: index => actions.model.selectTranscriptFormat(index)
            }
            RowLayout {
                objectName: "transcriptOutcomeRow"
                visible: actions.info.hasOutcome
                Layout.fillWidth: true
                spacing: 6
                SymbolImage {
                    Layout.alignment: Qt.AlignTop
                    name: actions.info.outcomeIconName
                    tint: actions.info.outcomeTint
                    size: 14
                }
                Text {
                    objectName: "transcriptOutcome"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: actions.info.outcome
                    color: actions.info.outcomeFailed ? OrvanelleColor.cream : OrvanelleColor.muted
                    font.pixelSize: 12
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }
            Flow {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 8
                PlainButton {
                    objectName: "copyTranscriptButton"
                    style: "bordered"
                    iconName: actions.info.copyIconName
                    iconSize: 14
                    enabled: actions.info.canExport
                    text: actions.info.copyLabel
                    onClicked: actions.model.copyAllTranscript()
                }
                PlainButton {
                    objectName: "chooseTranscriptFileButton"
                    style: "prominent"
                    enabled: actions.info.canExport
                    text: actions.info.chooseFileLabel
                    onClicked: actions.chooseFile()
                }
                PlainButton {
                    objectName: "closeSaveChoicesButton"
                    style: "bordered"
                    text: actions.info.closeLabel
                    onClicked: choices.close()
                }
            }
        }
    }

    // The desktop's file chooser where Qt's platform theme has one, else Qt Quick's own.
    FileDialog {
        id: saveDialog
        objectName: "transcriptFileDialog"
        title: actions.info.title
        fileMode: FileDialog.SaveFile
        nameFilters: actions.info.nameFilters
        defaultSuffix: actions.info.defaultSuffix
        acceptLabel: actions.info.acceptLabel
        onAccepted: actions.model.saveTranscript(saveDialog.selectedFile)
    }
}
