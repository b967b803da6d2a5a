import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Shown while no credential is stored: a masked API-key field with paste and Save, the status
// lines and the footer.
Rectangle {
    id: setup
    property var model
    readonly property var info: model.setup
    readonly property var colors: model.palette
    implicitHeight: column.implicitHeight + 36
    radius: 16
    color: colors.surfaceRaised
    border.width: 1
    border.color: colors.ring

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
            text: setup.info.title
            color: setup.colors.text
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
                placeholderTextColor: setup.colors.muted
                color: setup.colors.text
                selectionColor: setup.colors.signalBlue
                font.pixelSize: 13
                enabled: !setup.info.isBusy
                Accessible.name: setup.info.fieldLabel
                background: Rectangle {
                    implicitHeight: 34
                    radius: 8
                    color: setup.colors.surface
                    border.width: 1
                    border.color: apiKeyField.activeFocus ? setup.colors.signalBlueSoft : setup.colors.ring
                }
                onAccepted: setup.save()
            }
            PlainButton {
                objectName: "pasteButton"
                model: setup.model
                style: "bordered"
                iconName: "doc.on.clipboard"
                tint: setup.colors.signalBlueSoft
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
            model: setup.model
            style: "prominent"
            text: setup.info.saveLabel
            enabled: apiKeyField.text.length > 0 && !setup.info.isBusy
            onClicked: setup.save()
        }
        Text {
            objectName: "signInStatus"
            visible: setup.info.hasSignInStatus
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: setup.info.signInStatus
            color: setup.colors.signalBlueSoft
            font.pixelSize: 12
        }
        Text {
            objectName: "credentialError"
            visible: setup.info.hasError
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: setup.info.error
            color: setup.colors.cream
            font.pixelSize: 12
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            SymbolImage {
                model: setup.model
                name: "lock.fill"
                tint: setup.colors.muted
                size: 12
            }
            Text {
                text: setup.info.footer
                color: setup.colors.muted
                font.pixelSize: 12
            }
            Item { Layout.fillWidth: true }
            LinkText {
                objectName: "privacyLink"
                text: setup.info.privacyLink
                color: setup.colors.signalBlueSoft
                onActivated: setup.model.openPrivacyPage()
            }
        }
    }
}
