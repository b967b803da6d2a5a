import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvanelle

// Shown while no credential is stored: a masked API-key field with paste and Save, the status
// lines and the footer.
Rectangle {
    id: setup
    required property QmlTranslationViewModel model
    readonly property CredentialSetupGroup info: model.setup
    implicitHeight: column.implicitHeight + 36
    radius: 16
    color: OrvanelleColor.surfaceRaised
    border.width: 1
    border.color: OrvanelleColor.ring

    function focusKeyField() {
        apiKeyField.forceActiveFocus()
    }

    function save() {
        if (apiKeyField.text.length > 0 && !setup.info.isBusy) setup.model.saveApiKey(apiKeyField.text)
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 18
        spacing: 12

        Text {
            objectName: "setupTitle"
            textFormat: Text.PlainText
            text: setup.info.title
            color: OrvanelleColor.text
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            TextField {
                id: apiKeyField
                objectName: "apiKeyField"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                placeholderText: setup.info.fieldPlaceholder
                placeholderTextColor: OrvanelleColor.muted
                color: OrvanelleColor.text
                selectionColor: OrvanelleColor.signalBlue
                font.pixelSize: 13
                enabled: !setup.info.isBusy
                Accessible.name: setup.info.fieldLabel
                background: Rectangle {
                    implicitHeight: 34
                    radius: 8
                    color: OrvanelleColor.surface
                    border.width: apiKeyField.activeFocus ? 2 : 1
                    border.color: apiKeyField.activeFocus ? OrvanelleColor.signalBlueSoft : OrvanelleColor.ring
                }
                onAccepted: setup.save()
            }
            PlainButton {
                objectName: "pasteButton"
                style: "bordered"
                iconName: "doc.on.clipboard"
                tint: OrvanelleColor.signalBlueSoft
                accessibleName: setup.info.pasteLabel
                enabled: !setup.info.isBusy
                onClicked: {
                    apiKeyField.selectAll()
                    apiKeyField.paste()
                }
            }
        }
        PlainButton {
            objectName: "saveCredentialButton"
            Layout.fillWidth: true
            style: "prominent"
            text: setup.info.saveLabel
            enabled: apiKeyField.text.length > 0 && !setup.info.isBusy
            onClicked: setup.save()
        }
        PlainButton {
            objectName: "signInButton"
            visible: !setup.info.isSigningIn
            Layout.fillWidth: true
            style: "bordered"
            iconName: "person.crop.circle"
            tint: OrvanelleColor.signalBlueSoft
            text: setup.info.signInLabel
            enabled: !setup.info.isBusy && setup.info.signInAvailable
            onClicked: setup.model.signInWithChatGPT()
        }
        Text {
            objectName: "signInUnavailable"
            textFormat: Text.PlainText
            visible: !setup.info.signInAvailable
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: setup.info.signInUnavailable
            color: OrvanelleColor.muted
            font.pixelSize: 12
        }
        PlainButton {
            objectName: "cancelSignInButton"
            visible: setup.info.isSigningIn
            Layout.fillWidth: true
            style: "bordered"
            iconName: "xmark"
            tint: OrvanelleColor.muted
            text: setup.info.cancelSignInLabel
            onClicked: setup.model.cancelChatGPTSignIn()
        }
        Text {
            objectName: "signInStatus"
            textFormat: Text.PlainText
            visible: setup.info.hasSignInStatus
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: setup.info.signInStatus
            color: OrvanelleColor.signalBlueSoft
            font.pixelSize: 12
        }
        Text {
            textFormat: Text.PlainText
            visible: setup.info.hasSignInAddress
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: setup.info.signInAddressPrompt
            color: OrvanelleColor.muted
            font.pixelSize: 12
        }
        // Selectable, so the address can be copied into a browser by hand.
        TextEdit {
            objectName: "signInAddress"
            visible: setup.info.hasSignInAddress
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            textFormat: TextEdit.PlainText
            text: setup.info.signInAddress
            color: OrvanelleColor.text
            selectionColor: OrvanelleColor.signalBlue
            font.pixelSize: 11
            font.family: "monospace"
        }
        Text {
            objectName: "credentialError"
            textFormat: Text.PlainText
            visible: setup.info.hasError
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: setup.info.error
            color: OrvanelleColor.cream
            font.pixelSize: 12
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            SymbolImage {
                name: "lock.fill"
                tint: OrvanelleColor.muted
                size: 12
            }
            Text {
                textFormat: Text.PlainText
                text: setup.info.footer
                color: OrvanelleColor.muted
                font.pixelSize: 12
            }
            Item { Layout.fillWidth: true }
            LinkText {
                objectName: "privacyLink"
                text: setup.info.privacyLink
                color: OrvanelleColor.signalBlueSoft
                onActivated: setup.model.openPrivacyPage()
            }
        }
    }
}
