import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The settings sheet's content: header, then the panels in a scrolling area.
Item {
    id: view
    property var model
    readonly property var info: model.sheet
    readonly property var colors: model.palette
    signal doneAction()

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(view.colors.ink.r, view.colors.ink.g, view.colors.ink.b, 0.9) }
            GradientStop { position: 1; color: Qt.rgba(view.colors.ink.r, view.colors.ink.g, view.colors.ink.b, 0.2) }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "sheetHeader"
            Layout.fillWidth: true
            Layout.margins: 18
            spacing: 12
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 10
                color: view.colors.surfaceRaised
                border.width: 1
                border.color: view.colors.ring
                SymbolImage {
                    anchors.centerIn: parent
                    model: view.model
                    name: "gearshape.fill"
                    tint: view.colors.signalBlueSoft
                    size: 22
                }
            }
            Column {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: view.info.title
                    color: view.colors.text
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                Text {
                    text: view.info.subtitle
                    color: view.colors.muted
                    font.pixelSize: 12
                }
            }
            MacStatusPill {
                objectName: "statusPill"
                model: view.model
                pill: view.info.pill
            }
            PlainButton {
                objectName: "sheetStopButton"
                visible: view.info.showsStopButton
                model: view.model
                style: "destructive"
                iconName: "stop.fill"
                text: view.info.stopLabel
                // Queued so the click finishes before the session's state changes the sheet.
                onClicked: Qt.callLater(view.model.stopTranslationSession)
            }
            PlainButton {
                objectName: "doneButton"
                model: view.model
                style: "prominent"
                text: view.info.doneLabel
                onClicked: view.doneAction()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: view.colors.ring
        }

        Flickable {
            id: scroll
            objectName: "sheetScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: panels.implicitHeight + 36
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: panels
                x: 18
                y: 18
                width: scroll.width - 36
                spacing: 14

                MacSettingsPanel {
                    objectName: "languagePanel"
                    Layout.fillWidth: true
                    model: view.model
                    panel: view.info.panels[0]
                    RowLayout {
                        Layout.fillWidth: true
                        Column {
                            Layout.fillWidth: true
                            Text { text: view.info.translateTo; color: view.colors.text; font.pixelSize: 13 }
                            Text { text: view.info.oneOutputLanguage; color: view.colors.muted; font.pixelSize: 11 }
                        }
                        MenuPicker {
                            objectName: "languagePicker"
                            Layout.preferredWidth: view.info.languagePickerWidth
                            bridge: view.model
                            label: view.info.targetLanguageLabel
                            enabled: view.info.routingPickersEnabled
                            model: view.info.languages
                            textRole: "name"
                            valueRole: "code"
                            currentIndex: view.info.languageIndex
                            onActivated: index => view.model.selectTargetLanguage(view.info.languages[index].code)
                        }
                    }
                    LinkText {
                        objectName: "supportedLanguagesLink"
                        text: view.info.supportedLanguagesLink
                        color: view.colors.signalBlueSoft
                        onActivated: view.model.openSupportedLanguagesPage()
                    }
                    MacInlineMessage {
                        objectName: "languageLockMessage"
                        Layout.fillWidth: true
                        model: view.model
                        message: view.info.languageLock
                    }
                }

                MacSettingsPanel {
                    objectName: "sourcePanel"
                    Layout.fillWidth: true
                    model: view.model
                    panel: view.info.panels[1]
                    RowLayout {
                        Layout.fillWidth: true
                        Column {
                            Layout.fillWidth: true
                            Text { text: view.info.sourceTitle; color: view.colors.text; font.pixelSize: 13 }
                            Text {
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: view.info.sourceDetail
                                color: view.colors.muted
                                font.pixelSize: 11
                            }
                        }
                        MenuPicker {
                            objectName: "sourcePicker"
                            Layout.preferredWidth: view.info.sourcePickerWidth
                            bridge: view.model
                            label: view.info.sourcePickerLabel
                            enabled: view.info.routingPickersEnabled
                            model: view.info.sources
                            currentIndex: view.info.sourceIndex
                            onActivated: index => view.model.selectCaptureSource(index)
                        }
                    }
                    PlainButton {
                        objectName: "refreshButton"
                        model: view.model
                        style: "bordered"
                        iconName: "arrow.clockwise"
                        tint: view.colors.signalBlueSoft
                        text: view.info.refreshLabel
                        enabled: view.info.routingPickersEnabled
                        onClicked: view.model.refreshMacAudioRoutingOptions()
                    }
                    MacInlineMessage {
                        objectName: "sourceLockMessage"
                        Layout.fillWidth: true
                        model: view.model
                        message: view.info.sourceLock
                    }
                }

                MacSettingsPanel {
                    objectName: "originalAudioPanel"
                    Layout.fillWidth: true
                    model: view.model
                    panel: view.info.panels[2]
                    Row {
                        objectName: "originalAudioPicker"
                        enabled: view.info.originalAudioPickerEnabled
                        Accessible.role: Accessible.PageTabList
                        Accessible.name: view.info.originalAudioLabel
                        spacing: 0
                        Repeater {
                            model: view.info.modes
                            Button {
                                objectName: "originalAudioMode"
                                required property int index
                                required property string modelData
                                checkable: true
                                checked: index === view.info.modeIndex
                                text: modelData
                                font.pixelSize: 12
                                onClicked: view.model.selectOriginalAudioMode(index)
                                contentItem: Text {
                                    text: parent.text
                                    font: parent.font
                                    color: parent.checked ? view.colors.inkDeep : view.colors.text
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                                background: Rectangle {
                                    implicitWidth: 130
                                    implicitHeight: 30
                                    color: parent.checked ? view.colors.signalBlueSoft : view.colors.surface
                                    border.width: 1
                                    border.color: view.colors.ring
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "modeDetail"
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: view.info.modeDetail
                        color: view.colors.muted
                        font.pixelSize: 12
                    }
                    MacInlineMessage {
                        objectName: "muteExplanation"
                        Layout.fillWidth: true
                        model: view.model
                        message: view.info.muteExplanation
                    }
                }

                MacSettingsPanel {
                    objectName: "outputPanel"
                    Layout.fillWidth: true
                    model: view.model
                    panel: view.info.panels[3]
                    RowLayout {
                        Layout.fillWidth: true
                        Column {
                            Layout.fillWidth: true
                            Text { text: view.info.outputTitle; color: view.colors.text; font.pixelSize: 13 }
                            Text {
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: view.info.outputDetail
                                color: view.colors.muted
                                font.pixelSize: 11
                            }
                        }
                        MenuPicker {
                            objectName: "outputPicker"
                            Layout.preferredWidth: view.info.outputPickerWidth
                            bridge: view.model
                            label: view.info.outputPickerLabel
                            enabled: view.info.routingPickersEnabled
                            model: view.info.outputs
                            currentIndex: view.info.outputIndex
                            onActivated: index => view.model.selectOutputDevice(index)
                        }
                    }
                }

                MacSettingsPanel {
                    objectName: "routingPanel"
                    Layout.fillWidth: true
                    model: view.model
                    panel: view.info.panels[4]
                    MacSettingsRow { Layout.fillWidth: true; model: view.model; row: view.info.routingRows[0] }
                    MacSettingsDivider { model: view.model }
                    MacSettingsRow { Layout.fillWidth: true; model: view.model; row: view.info.routingRows[1] }
                    MacSettingsDivider { model: view.model }
                    MacSettingsRow { Layout.fillWidth: true; model: view.model; row: view.info.routingRows[2] }
                }

                MacSettingsPanel {
                    objectName: "credentialPanel"
                    Layout.fillWidth: true
                    model: view.model
                    panel: view.info.panels[5]
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        SymbolImage {
                            objectName: "credentialIcon"
                            model: view.model
                            name: view.info.credentialIcon
                            tint: view.info.credentialIconTint
                            size: 28
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "credentialTitle"
                                text: view.info.credentialTitle
                                color: view.colors.text
                                font.pixelSize: 13
                                font.weight: Font.Medium
                            }
                            Text {
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: view.info.credentialDetail
                                color: view.colors.muted
                                font.pixelSize: 11
                            }
                        }
                        PlainButton {
                            objectName: "clearCredentialButton"
                            visible: view.info.showsClearButton
                            enabled: view.info.clearEnabled
                            model: view.model
                            style: "destructive"
                            iconName: "trash"
                            text: view.info.clearLabel
                            onClicked: view.model.clearCredential()
                        }
                    }
                    MacInlineMessage {
                        Layout.fillWidth: true
                        model: view.model
                        message: view.info.signInStatus
                    }
                    MacInlineMessage {
                        objectName: "credentialErrorMessage"
                        Layout.fillWidth: true
                        model: view.model
                        message: view.info.credentialError
                    }
                }

                RowLayout {
                    objectName: "footnote"
                    Layout.fillWidth: true
                    spacing: 6
                    SymbolImage {
                        model: view.model
                        name: "lock.fill"
                        tint: view.colors.signalBlueSoft
                        size: 12
                    }
                    Text {
                        text: view.info.footnote
                        color: view.colors.muted
                        font.pixelSize: 12
                    }
                    Item { Layout.fillWidth: true }
                    LinkText {
                        objectName: "sheetPrivacyLink"
                        text: view.info.privacyLink
                        color: view.colors.signalBlueSoft
                        onActivated: view.model.openPrivacyPage()
                    }
                }
            }
        }
    }
}
