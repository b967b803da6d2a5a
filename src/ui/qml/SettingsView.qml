pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvanelle

// The settings sheet's content: header, then the panels in a scrolling area.
Item {
    id: view
    required property QmlTranslationViewModel model
    readonly property SettingsViewGroup info: model.sheet
    signal doneAction()
    focus: true

    function stopSession() {
        view.model.stopTranslationSession()
    }

    // Keeps the control that has keyboard focus in view, with its whole panel where that fits.
    function reveal(item: Item) {
        let shown = item
        for (let ancestor = item; ancestor; ancestor = ancestor.parent) {
            if (ancestor.parent === panels && ancestor.height <= scroll.height - 24) shown = ancestor
            if (ancestor !== scroll.contentItem) continue
            const top = shown.mapToItem(scroll.contentItem, 0, 0).y - 12
            const bottom = top + shown.height + 24
            if (top < scroll.contentY) scroll.contentY = Math.max(0, top)
            else if (bottom > scroll.contentY + scroll.height)
                scroll.contentY = Math.min(bottom - scroll.height, scroll.contentHeight - scroll.height)
            return
        }
    }

    // Return is the default action, Done, and Escape closes, wherever the focused control does not
    // use the key itself. Focus starts on Done.
    Keys.onReturnPressed: view.doneAction()
    Keys.onEnterPressed: view.doneAction()
    Keys.onEscapePressed: view.doneAction()
    Component.onCompleted: doneButton.forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(OrvanelleColor.ink.r, OrvanelleColor.ink.g, OrvanelleColor.ink.b, 0.9) }
            GradientStop { position: 1; color: Qt.rgba(OrvanelleColor.ink.r, OrvanelleColor.ink.g, OrvanelleColor.ink.b, 0.2) }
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
                color: OrvanelleColor.surfaceRaised
                border.width: 1
                border.color: OrvanelleColor.ring
                SymbolImage {
                    anchors.centerIn: parent
                    name: "gearshape.fill"
                    tint: OrvanelleColor.signalBlueSoft
                    size: 22
                }
            }
            Column {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    text: view.info.title
                    color: OrvanelleColor.text
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                Text {
                    textFormat: Text.PlainText
                    text: view.info.subtitle
                    color: OrvanelleColor.muted
                    font.pixelSize: 12
                }
            }
            StatusPill {
                objectName: "statusPill"
                pill: view.info.pill
            }
            PlainButton {
                objectName: "sheetStopButton"
                visible: view.info.showsStopButton
                style: "destructive"
                iconName: "stop.fill"
                text: view.info.stopLabel
                toolTip: view.info.stopToolTip
                // Queued so the click finishes before the session's state changes the sheet. (qmllint
                // 6.4 takes Qt.callLater for a property of unknown type.)
                onClicked: Qt.callLater(view.stopSession) // qmllint disable type
            }
            PlainButton {
                id: doneButton
                objectName: "doneButton"
                style: "prominent"
                text: view.info.doneLabel
                toolTip: view.info.doneToolTip
                onClicked: view.doneAction()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: OrvanelleColor.ring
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

                SettingsPanel {
                    objectName: "languagePanel"
                    Layout.fillWidth: true
                    panel: view.info.panels[0]
                    RowLayout {
                        Layout.fillWidth: true
                        Column {
                            Layout.fillWidth: true
                            Text { text: view.info.translateTo; color: OrvanelleColor.text; font.pixelSize: 13; textFormat: Text.PlainText }
                            Text { text: view.info.oneOutputLanguage; color: OrvanelleColor.muted; font.pixelSize: 11; textFormat: Text.PlainText }
                        }
                        MenuPicker {
                            objectName: "languagePicker"
                            Layout.preferredWidth: view.info.languagePickerWidth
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
                        color: OrvanelleColor.signalBlueSoft
                        onActivated: view.model.openSupportedLanguagesPage()
                    }
                    InlineMessage {
                        objectName: "languageLockMessage"
                        Layout.fillWidth: true
                        message: view.info.languageLock
                    }
                }

                SettingsPanel {
                    objectName: "sourcePanel"
                    Layout.fillWidth: true
                    panel: view.info.panels[1]
                    RowLayout {
                        Layout.fillWidth: true
                        Column {
                            Layout.fillWidth: true
                            Text { text: view.info.sourceTitle; color: OrvanelleColor.text; font.pixelSize: 13; textFormat: Text.PlainText }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: view.info.sourceDetail
                                color: OrvanelleColor.muted
                                font.pixelSize: 11
                            }
                        }
                        MenuPicker {
                            objectName: "sourcePicker"
                            Layout.preferredWidth: view.info.sourcePickerWidth
                            label: view.info.sourcePickerLabel
                            enabled: view.info.routingPickersEnabled
                            model: view.info.sources
                            currentIndex: view.info.sourceIndex
                            onActivated: index => view.model.selectCaptureSource(index)
                        }
                    }
                    PlainButton {
                        objectName: "refreshButton"
                        style: "bordered"
                        iconName: "arrow.clockwise"
                        tint: OrvanelleColor.signalBlueSoft
                        text: view.info.refreshLabel
                        enabled: view.info.routingPickersEnabled
                        onClicked: view.model.refreshAudioRoutingOptions()
                    }
                    InlineMessage {
                        objectName: "sourceLockMessage"
                        Layout.fillWidth: true
                        message: view.info.sourceLock
                    }
                }

                SettingsPanel {
                    objectName: "originalAudioPanel"
                    Layout.fillWidth: true
                    panel: view.info.panels[2]
                    // One stop for Tab; Left and Right move the choice, as in a group of radio buttons.
                    Item {
                        id: modePicker
                        objectName: "originalAudioPicker"
                        enabled: view.info.originalAudioPickerEnabled
                        implicitWidth: modeRow.implicitWidth
                        implicitHeight: modeRow.implicitHeight
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Grouping
                        Accessible.name: view.info.originalAudioLabel
                        Accessible.description: view.info.modeIndex >= 0 && view.info.modeIndex < view.info.modes.length
                                                ? view.info.modes[view.info.modeIndex] : ""
                        // The model ignores a step past either end.
                        Keys.onLeftPressed: view.model.selectOriginalAudioMode(view.info.modeIndex - 1)
                        Keys.onRightPressed: view.model.selectOriginalAudioMode(view.info.modeIndex + 1)
                        FocusRing {
                            objectName: "modeFocusRing"
                            anchors.fill: parent
                            anchors.margins: -3
                            radius: 4
                            shown: modePicker.activeFocus
                        }
                        Row {
                            id: modeRow
                            spacing: 0
                            Repeater {
                                model: view.info.modes
                                // Radio buttons drawn as segments: screen readers name them as
                                // one choice among three.
                                RadioButton {
                                    id: modeButton
                                    objectName: "originalAudioMode"
                                    required property int index
                                    required property string modelData
                                    // The group takes the focus; the buttons are for the mouse.
                                    focusPolicy: Qt.NoFocus
                                    padding: 0
                                    indicator: null
                                    Accessible.name: modelData
                                    checked: index === view.info.modeIndex
                                    text: modelData
                                    font.pixelSize: 12
                                    onClicked: view.model.selectOriginalAudioMode(index)
                                    contentItem: Text {
                                        textFormat: Text.PlainText
                                        text: modeButton.text
                                        font: modeButton.font
                                        color: modeButton.checked ? OrvanelleColor.inkDeep : OrvanelleColor.text
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                    background: Rectangle {
                                        implicitWidth: 130
                                        implicitHeight: 30
                                        color: modeButton.checked ? OrvanelleColor.signalBlueSoft : OrvanelleColor.surface
                                        border.width: 1
                                        border.color: OrvanelleColor.ring
                                    }
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "modeDetail"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: view.info.modeDetail
                        color: OrvanelleColor.muted
                        font.pixelSize: 12
                    }
                    InlineMessage {
                        objectName: "muteExplanation"
                        Layout.fillWidth: true
                        message: view.info.muteExplanation
                    }
                }

                SettingsPanel {
                    objectName: "outputPanel"
                    Layout.fillWidth: true
                    panel: view.info.panels[3]
                    RowLayout {
                        Layout.fillWidth: true
                        Column {
                            Layout.fillWidth: true
                            Text { text: view.info.outputTitle; color: OrvanelleColor.text; font.pixelSize: 13; textFormat: Text.PlainText }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: view.info.outputDetail
                                color: OrvanelleColor.muted
                                font.pixelSize: 11
                            }
                        }
                        MenuPicker {
                            objectName: "outputPicker"
                            Layout.preferredWidth: view.info.outputPickerWidth
                            label: view.info.outputPickerLabel
                            enabled: view.info.routingPickersEnabled
                            model: view.info.outputs
                            currentIndex: view.info.outputIndex
                            onActivated: index => view.model.selectOutputDevice(index)
                        }
                    }
                }

                SettingsPanel {
                    objectName: "routingPanel"
                    Layout.fillWidth: true
                    panel: view.info.panels[4]
                    SettingsRow { Layout.fillWidth: true; row: view.info.routingRows[0] }
                    SettingsDivider {}
                    SettingsRow { Layout.fillWidth: true; row: view.info.routingRows[1] }
                    SettingsDivider {}
                    SettingsRow { Layout.fillWidth: true; row: view.info.routingRows[2] }
                }

                SettingsPanel {
                    objectName: "credentialPanel"
                    Layout.fillWidth: true
                    panel: view.info.panels[5]
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        SymbolImage {
                            objectName: "credentialIcon"
                            name: view.info.credentialIcon
                            tint: view.info.credentialIconTint
                            size: 28
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "credentialTitle"
                                textFormat: Text.PlainText
                                text: view.info.credentialTitle
                                color: OrvanelleColor.text
                                font.pixelSize: 13
                                font.weight: Font.Medium
                            }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: view.info.credentialDetail
                                color: OrvanelleColor.muted
                                font.pixelSize: 11
                            }
                        }
                        PlainButton {
                            objectName: "clearCredentialButton"
                            visible: view.info.showsClearButton
                            enabled: view.info.clearEnabled
                            style: "destructive"
                            iconName: "trash"
                            text: view.info.clearLabel
                            onClicked: view.model.clearCredential()
                        }
                    }
                    InlineMessage {
                        Layout.fillWidth: true
                        message: view.info.signInStatus
                    }
                    InlineMessage {
                        objectName: "credentialErrorMessage"
                        Layout.fillWidth: true
                        message: view.info.credentialError
                    }
                }

                RowLayout {
                    objectName: "footnote"
                    Layout.fillWidth: true
                    spacing: 6
                    SymbolImage {
                        name: "lock.fill"
                        tint: OrvanelleColor.signalBlueSoft
                        size: 12
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: view.info.footnote
                        color: OrvanelleColor.muted
                        font.pixelSize: 12
                    }
                    Item { Layout.fillWidth: true }
                    LinkText {
                        objectName: "sheetPrivacyLink"
                        text: view.info.privacyLink
                        color: OrvanelleColor.signalBlueSoft
                        onActivated: view.model.openPrivacyPage()
                    }
                }
                Text {
                    objectName: "versionLine"
                    textFormat: Text.PlainText
                    text: view.info.version
                    color: OrvanelleColor.muted
                    font.pixelSize: 11
                }
            }
        }
    }
}
