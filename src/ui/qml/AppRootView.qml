import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Orvanelle

// The main window's content: top bar, the translation surface or the credential setup panel,
// and the status footer. Its only own state is whether the settings sheet is shown.
Item {
    id: view
    required property QmlTranslationViewModel model
    property bool isShowingSettings: false
    readonly property RootViewGroup root: model.root
    readonly property MessagesGroup messages: model.messages
    readonly property bool showsTranslationSurface: root.showsTranslationSurface
    // Keys the focused control leaves alone come here.
    focus: true

    // Focus starts where the first thing to do is: Start with a credential, the key field without.
    function focusFirstControl() {
        if (view.showsTranslationSurface) translationControl.forceActiveFocus()
        else setupPanel.focusKeyField()
    }
    Component.onCompleted: focusFirstControl()
    // Ctrl+S: the transcript's save and copy choices, when there is a transcript.
    function openTranscriptSave() { transcriptActions.openSaveChoices() }
    onShowsTranslationSurfaceChanged: focusFirstControl()
    // Back from the sheet, the keys go to this window again (an X server without a window manager
    // does not hand the focus back by itself).
    onIsShowingSettingsChanged: if (!isShowingSettings) view.Window.window.requestActivate()

    // Space starts and stops translation wherever the focused control does not take Space itself
    // (a text field types it, a button presses).
    Keys.onSpacePressed: event => {
        if (view.showsTranslationSurface && !event.isAutoRepeat) view.model.toggleTranslation()
        else event.accepted = false
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: view.root.horizontalInset
        anchors.rightMargin: view.root.horizontalInset
        anchors.topMargin: view.root.verticalInset
        anchors.bottomMargin: view.root.verticalInset
        spacing: view.root.spacing

        RowLayout {
            objectName: "topBar"
            Layout.fillWidth: true
            spacing: 8
            Column {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    text: view.root.applicationName
                    color: OrvanelleColor.text
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "headerSubtitle"
                    textFormat: Text.PlainText
                    text: view.root.subtitle
                    color: OrvanelleColor.signalBlueSoft
                    font.pixelSize: 13
                }
            }
            CredentialStatusBadge {
                objectName: "credentialBadge"
                info: view.model.badge
            }
            PlainButton {
                objectName: "settingsButton"
                implicitWidth: view.root.settingsButtonSize
                implicitHeight: view.root.settingsButtonSize
                iconName: "gearshape.fill"
                iconSize: 20
                tint: OrvanelleColor.signalBlueSoft
                accessibleName: view.root.openSettingsLabel
                toolTip: view.root.openSettingsToolTip
                onClicked: view.isShowingSettings = true
            }
        }

        // The main area scrolls when a session's transcripts make it taller than the window.
        Flickable {
            id: mainArea
            objectName: "mainArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Clipped only while it scrolls, so the control's glow is not cut off otherwise.
            clip: interactive
            contentWidth: width
            contentHeight: mainColumn.implicitHeight
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: mainColumn
                width: mainArea.width
                spacing: view.root.spacing
                ColumnLayout {
                    objectName: "translationSurface"
                    visible: view.root.showsTranslationSurface
                    Layout.fillWidth: true
                    spacing: 8
                    TranslationControl {
                        id: translationControl
                        objectName: "translationControl"
                        Layout.alignment: Qt.AlignHCenter
                        model: view.model
                    }
                    AudioSignalMeter {
                        objectName: "signalMeter"
                        Layout.fillWidth: true
                        info: view.model.meter
                    }
                    Column {
                        objectName: "statusMessages"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: view.root.statusMessagesMaximumWidth
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "statusTitle"
                            textFormat: Text.PlainText
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: view.messages.statusTitle
                            color: OrvanelleColor.muted
                            font.pixelSize: 13
                        }
                        Text {
                            objectName: "guidanceMessage"
                            textFormat: Text.PlainText
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            text: view.messages.guidance
                            color: OrvanelleColor.signalBlueSoft
                            font.pixelSize: 13
                        }
                        Text {
                            objectName: "errorMessage"
                            textFormat: Text.PlainText
                            visible: view.messages.hasError
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            text: view.messages.error
                            color: OrvanelleColor.cream
                            font.pixelSize: 12
                        }
                    }
                    SessionStatusPanel {
                        objectName: "sessionPanel"
                        Layout.fillWidth: true
                        info: view.model.panel
                    }
                    TranscriptActions {
                        id: transcriptActions
                        objectName: "transcriptActions"
                        Layout.fillWidth: true
                        model: view.model
                    }
                }

                CredentialSetupPanel {
                    id: setupPanel
                    objectName: "credentialSetupPanel"
                    visible: !view.root.showsTranslationSurface
                    Layout.fillWidth: true
                    model: view.model
                }

            }
        }

        Row {
            objectName: "statusFooter"
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            Rectangle {
                objectName: "footerDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: view.root.footerTint
            }
            Text {
                textFormat: Text.PlainText
                text: view.root.statusTitle
                color: OrvanelleColor.muted
                font.pixelSize: 12
            }
        }
    }

    // Read out by screen readers when the session's status changes (once per status, never with
    // the level); draws nothing. Shown anew with each text: a screen reader reads an alert as it
    // appears.
    Item {
        id: announcer
        objectName: "statusAnnouncer"
        width: 1
        height: 1
        readonly property string announcement: view.root.announcement
        Accessible.role: Accessible.AlertMessage
        Accessible.name: announcement
        onAnnouncementChanged: {
            announcer.visible = false
            announcer.visible = true
        }
    }

    // A separate modal window: the sheet is wider than this window may be. Qt 6.4's Loader cannot
    // make a bound component, so this one reads the view by id, which qmllint does not follow.
    Loader {
        objectName: "settingsSheetLoader"
        active: view.isShowingSettings
        // qmllint disable unqualified
        sourceComponent: TranslationSettingsSheet {
            model: view.model
            transientParent: view.Window.window
            onDismissed: view.isShowingSettings = false
        }
        // qmllint enable unqualified
    }
}
